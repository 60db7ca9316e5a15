// Mozilla's Readability over saved pages, for scripts/bench_articles.
// Reads "URL<TAB>FILE" lines on standard input and prints one
// {"url","text"} line per page, then {"seconds": extraction time}.
const fs = require('fs');
const { JSDOM } = require('jsdom');
const { Readability } = require('@mozilla/readability');

const lines = fs.readFileSync(0, 'utf8').split('\n').filter((line) => line.includes('\t'));
let seconds = 0;
for (const line of lines) {
  const [url, file] = line.split('\t');
  const html = fs.readFileSync(file, 'utf8');
  const start = process.hrtime.bigint();
  let text = '';
  try {
    const dom = new JSDOM(html, { url });
    const article = new Readability(dom.window.document).parse();
    text = article && article.textContent ? article.textContent : '';
    dom.window.close();
  } catch (error) {
    text = '';
  }
  seconds += Number(process.hrtime.bigint() - start) / 1e9;
  process.stdout.write(JSON.stringify({ url, text }) + '\n');
}
process.stdout.write(JSON.stringify({ seconds }) + '\n');
