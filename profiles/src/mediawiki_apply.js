var syntax = {
  text: function (text) {
    return /[\[\]{}<>|&~]|''|__|^\s*[*#:;=]/.test(text)
               ? '<nowiki>' + text.replace(/</g, '&lt;') + '</nowiki>' : text;
  },
  heading: function (level, text) {
    var marks = '='.repeat(Math.min(6, level + 1));
    return marks + ' ' + text + ' ' + marks;
  },
  lineBreak: '<br />',
  bold: ["'''", "'''"],
  italic: ["''", "''"],
  link: function (href, label) {
    return '[' + href.replace(/[\s\[\]]/g, encodeURIComponent) + (label ? ' ' + label : '') + ']';
  },
  // External pictures stay links unless the wiki allows them inline.
  image: function (src, alt) { return this.link(src, alt || '图片'); },
  item: function (ordered, depth) { return (ordered ? '#' : '*').repeat(depth) + ' '; },
};
var source = sourceLine(syntax);
var editor = document.getElementById('wpTextbox1');
editor.value = toWikiMarkup(field('content'), syntax) + (source ? '\n\n' + source : '') + '\n';
editor.dispatchEvent(new Event('input', {bubbles: true}));
editor.dispatchEvent(new Event('change', {bubbles: true}));
var summary = document.getElementById('wpSummary');
if (summary)
  summary.value = '转载：' + field('title');
