var syntax = {
  text: function (text) {
    // %%...%% shows its text as it is.
    return /\*\*|\/\/|__|''|\[\[|\]\]|\{\{|\}\}|<|>|\\\\|\^|\||~~|==|%%|^\s*[*-] /.test(text)
               ? '%%' + text.replace(/%%/g, '%\u200b%') + '%%' : text;
  },
  heading: function (level, text) {
    var marks = '='.repeat(Math.max(2, 6 - level));
    return marks + ' ' + text + ' ' + marks;
  },
  lineBreak: '\\\\ ',
  bold: ['**', '**'],
  italic: ['//', '//'],
  link: function (href, label) {
    return '[[' + href.replace(/[|\]]/g, encodeURIComponent) + (label ? '|' + label : '') + ']]';
  },
  image: function (src, alt) {
    // Media parameters start at the last "?": one more keeps the query.
    src = src.replace(/[|}]/g, encodeURIComponent);
    return '{{' + src + (src.indexOf('?') >= 0 ? '?' : '') + (alt ? '|' + alt : '') + '}}';
  },
  item: function (ordered, depth) { return '  '.repeat(depth) + (ordered ? '- ' : '* '); },
};
var text = '====== ' + syntax.text(field('title')) + ' ======\n\n' +
           toWikiMarkup(field('content'), syntax);
var source = sourceLine(syntax);
var editor = document.getElementById('wiki__text');
editor.value = text + (source ? '\n\n' + source : '') + '\n';
editor.dispatchEvent(new Event('input', {bubbles: true}));
editor.dispatchEvent(new Event('change', {bubbles: true}));
var summary = document.getElementById('edit__summary');
if (summary)
  summary.value = '转载：' + field('title');
