// Article HTML to wiki markup. `syntax` names the wiki's constructs; text that
// would read as markup is escaped, so the article cannot inject any.
var toWikiMarkup = function (html, syntax) {
  var doc = new DOMParser().parseFromString('<body>' + html + '</body>', 'text/html');
  var block = function (text) { return '\n\n' + text.trim() + '\n\n'; };
  var wrap = function (marks, text) {
    return text.trim() ? marks[0] + text + marks[1] : text;
  };
  var children = function (node, depth) {
    return Array.prototype.map.call(node.childNodes, function (child) {
      return walk(child, depth);
    }).join('');
  };
  var list = function (node, depth) {
    var ordered = node.tagName === 'OL';
    var lines = [];
    Array.prototype.forEach.call(node.children, function (item) {
      var nested = [];
      var text = '';
      Array.prototype.forEach.call(item.childNodes, function (child) {
        if (child.nodeType === 1 && (child.tagName === 'UL' || child.tagName === 'OL'))
          nested.push(list(child, depth + 1));
        else
          text += walk(child, depth);
      });
      lines.push(syntax.item(ordered, depth) + text.replace(/\s+/g, ' ').trim());
      lines = lines.concat(nested);
    });
    return lines.join('\n');
  };
  var walk = function (node, depth) {
    if (node.nodeType === 3)
      return syntax.text(node.data.replace(/\s+/g, ' '));
    if (node.nodeType !== 1)
      return '';
    var tag = node.tagName.toLowerCase();
    var heading = /^h([1-6])$/.exec(tag);
    if (heading)
      return block(syntax.heading(+heading[1], children(node, depth).trim()));
    switch (tag) {
    case 'p': case 'div': case 'section': case 'article': case 'figure': case 'blockquote':
      return block(children(node, depth));
    case 'br': return syntax.lineBreak;
    case 'hr': return block('----');
    case 'b': case 'strong': return wrap(syntax.bold, children(node, depth));
    case 'i': case 'em': return wrap(syntax.italic, children(node, depth));
    case 'a':
      var href = node.getAttribute('href') || '';
      var label = children(node, depth).trim();
      return /^(https?|ftp|mailto):/i.test(href) ? syntax.link(href, label) : label;
    case 'img':
      var src = node.getAttribute('src') || '';
      return /^https?:/i.test(src) ? syntax.image(src, node.getAttribute('alt') || '') : '';
    // Not block(): DokuWiki's list items start with their indentation.
    case 'ul': case 'ol': return '\n\n' + list(node, 1) + '\n\n';
    case 'script': case 'style': case 'template': return '';
    default: return children(node, depth);
    }
  };
  return walk(doc.body, 0).replace(/[ \t]+\n/g, '\n').replace(/\n{3,}/g, '\n\n')
      .replace(/^\n+|\s+$/g, '');
};
// The source line the reprint ends with.
var sourceLine = function (syntax) {
  var source = field('sitename') || field('urlname');
  var parts = [];
  if (source)
    parts.push('来源：' + (field('urlname') ? syntax.link(field('urlname'), source)
                                            : syntax.text(source)));
  if (field('authors'))
    parts.push('作者：' + syntax.text(field('authors')));
  if (field('urltime'))
    parts.push(syntax.text(field('urltime')));
  return parts.join('　');
};
