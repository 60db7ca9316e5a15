// The staged article, applied once: the "after" script runs after every
// attempt, and the editor may change the fields afterwards.
var box = document.getElementById('corvana-article');
var field = function (name) {
  var element = document.getElementById('corvana-' + name);
  return element ? element.value : '';
};
if (!box || box.dataset.applied)
  return;
if (!document.getElementById('corvana-content')) {
  var page = articlePage();
  if (page) {
    box.dataset.applied = 'moved';
    location.href = page;
  }
  return;
}
if (!field('content'))
  return;
box.dataset.applied = '1';
