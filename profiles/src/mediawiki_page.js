// One page per article, named by its title, beside the page the profile
// opens ("Reprints/New" puts the article at "Reprints/<title>"); its editor
// is marked #reprint.
var articlePage = function () {
  var title = field('title').replace(/[#<>\[\]|{}_]/g, ' ').replace(/\s+/g, ' ').trim();
  var address = new URL(location.href);
  var opened = address.searchParams.get('title') || '';
  if (!title || !opened)
    return '';
  address.searchParams.set('title', opened.slice(0, opened.lastIndexOf('/') + 1) + title);
  address.searchParams.set('action', 'edit');
  address.hash = 'reprint';
  return address.toString();
};
