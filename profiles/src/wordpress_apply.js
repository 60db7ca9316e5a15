// The block editor takes the article through its own data stores: title,
// excerpt, publication date, the content as blocks and the keywords as tags
// (existing tags by name, new ones created). The classic editor's fields are
// the fallback. box.dataset.done is set once everything is in.
var post = {title: field('title'), excerpt: field('abstract')};
if (/^\d{4}-\d\d-\d\dT\d\d:\d\d(:\d\d)?$/.test(field('urltime')))
  post.date = field('urltime');
var names = field('keywords').split(',').map(function (name) {
  return name.trim();
}).filter(function (name, at, all) { return name && all.indexOf(name) === at; });
var data = window.wp && wp.data;
if (data && wp.blocks && data.select('core/editor')) {
  data.dispatch('core/editor').editPost(post);
  data.dispatch('core/editor').resetEditorBlocks(wp.blocks.rawHandler({HTML: field('content')}));
  var tagId = function (name) {
    return wp.apiFetch({path: '/wp/v2/tags?per_page=100&search=' + encodeURIComponent(name)})
        .then(function (found) {
          var same = found.filter(function (tag) { return tag.name === name; })[0];
          if (same)
            return same.id;
          // A tag made meanwhile (by another tab) is answered as existing.
          return wp.apiFetch({path: '/wp/v2/tags', method: 'POST', data: {name: name}})
              .then(function (made) { return made.id; }, function (error) {
                if (error && error.code === 'term_exists' && error.data)
                  return error.data.term_id;
                throw error;
              });
        });
  };
  Promise.all(names.map(tagId))
      .then(function (ids) { data.dispatch('core/editor').editPost({tags: ids}); })
      .catch(function (error) { box.dataset.error = String(error && error.message || error); })
      .then(function () { box.dataset.done = '1'; });
} else {
  var set = function (id, value) {
    var element = document.getElementById(id);
    if (element && value !== undefined)
      element.value = value;
  };
  set('title', post.title);
  set('excerpt', post.excerpt);
  set('content', field('content'));
  if (window.tinymce && tinymce.get('content'))
    tinymce.get('content').setContent(field('content'));
  // The tag box's own list, which the form sends; "Add" only fills it.
  set('tax-input-post_tag', names.join(','));
  var when = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d))?/.exec(post.date || '');
  if (when) {
    set('aa', when[1]);
    set('mm', when[2]);
    set('jj', when[3]);
    set('hh', when[4]);
    set('mn', when[5]);
    set('ss', when[6] || '00');
  }
  box.dataset.done = '1';
}
