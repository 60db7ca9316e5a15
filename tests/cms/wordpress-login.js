// Test only: logs in on WordPress's login page with the account that
// cms_server.py creates, once per page, as the editor would.
(function () {
  var form = document.getElementById('loginform');
  if (!form || form.dataset.sent)
    return;
  form.dataset.sent = '1';
  document.getElementById('user_login').value = 'corvana-admin';
  document.getElementById('user_pass').value = 'Corvana-test-2024';
  document.getElementById('wp-submit').click();
})();
