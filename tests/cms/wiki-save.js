// Test only: saves the page once the article is in, as the editor would.
(function () {
  var box = document.getElementById('corvana-article');
  if (!box || box.dataset.applied !== '1' || box.dataset.saved)
    return;
  box.dataset.saved = '1';
  // DokuWiki's button, or MediaWiki's.
  document.querySelector('#edbtn__save, #wpSave').click();
})();
