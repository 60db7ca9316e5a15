// Runs before every fill attempt. Once the editor is ready, it adds a hidden
// box of text areas that the fill rules write the article into; the "after"
// script reads them from there. Without a content area the content rule finds
// nothing, so the attempt fails and the next one tries again: on the page the
// profile opens, when the article has a page of its own elsewhere, only
// the fields that name that page are staged, and the "after" script moves on
// to it.
if (!document.getElementById('corvana-article') && READY_EXPRESSION) {
  var box = document.createElement('div');
  box.id = 'corvana-article';
  box.hidden = true;
  (ARTICLE_PAGE ? STAGED_FIELDS : ['title', 'hkey']).forEach(function (name) {
    var field = document.createElement('textarea');
    field.id = 'corvana-' + name;
    box.appendChild(field);
  });
  document.body.appendChild(box);
}
