// One page per article, named by the article's key, in the namespace of the
// page the profile opens; its editor is marked #reprint.
var articlePage = function () {
  var key = field('hkey').toLowerCase().replace(/[^0-9a-z_-]/g, '');
  var opened = document.querySelector('#dw__editform input[name=id]');
  if (!key || !opened)
    return '';
  var namespace = opened.value.replace(/:?[^:]*$/, '');
  return location.pathname + '?id=' + encodeURIComponent((namespace ? namespace + ':' : '') + key) +
         '&do=edit#reprint';
};
