// Test only: publishes the post once the article and its tags are in, as
// the editor would.
(function () {
  var box = document.getElementById('corvana-article');
  if (!box || box.dataset.applied !== '1' || box.dataset.saved)
    return;
  box.dataset.saved = '1';
  var wait = setInterval(function () {
    if (!box.dataset.done)
      return;
    clearInterval(wait);
    var editor = window.wp && wp.data && wp.data.dispatch('core/editor');
    if (editor) {
      editor.editPost({status: 'publish'});
      editor.savePost();
    } else {
      // The classic editor's scripts keep setting its form up for a moment
      // after the page has loaded; an editor presses Publish much later.
      setTimeout(function () { document.getElementById('publish').click(); }, 2000);
    }
  }, 100);
})();
