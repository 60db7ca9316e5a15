// Test only: logs in on WordPress's login page with the account that
// cms_server.py creates, as the editor would: in one tab. Each login starts
// a new session, which would void the forms other tabs loaded before, so
// the other tabs wait on the login page and then go on to the editor.
(function () {
  var key = 'corvana-test-login';
  var form = document.getElementById('loginform');
  if (!form) {
    if (document.body && document.body.classList.contains('wp-admin'))
      localStorage.setItem(key, 'done');
    return;
  }
  if (form.dataset.sent)
    return;
  var state = localStorage.getItem(key);
  if (state === 'done') {
    form.dataset.sent = '1';
    location.href = new URL(location.href).searchParams.get('redirect_to') || '/wp-admin/';
  } else if (!state) {
    localStorage.setItem(key, 'sent');
    form.dataset.sent = '1';
    document.getElementById('user_login').value = 'corvana-admin';
    document.getElementById('user_pass').value = 'Corvana-test-2024';
    document.getElementById('wp-submit').click();
  }
})();
