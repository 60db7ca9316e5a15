// The peer of the fill benchmark: a long-lived browser-automation script
// (playwright-core, Debian's Chromium) doing what Corvana does for one
// hand-off: fetch the article from the data service, open the CMS's editor
// page in a new tab, run the request's "before" script, fill the fields,
// run its "after" script. Stops the clock when the CMS has the filled page.
//   node fill_peer.mjs REQUEST_JSON CMS_PORT ROUNDS   -> {"warm":[seconds...]}
import { createRequire } from 'node:module';

// Installed by scripts/bench into the folder it runs this from.
const require = createRequire(`${process.cwd()}/`);
const { chromium } = require('playwright-core');

const [requestText, cmsPort, roundsText] = process.argv.slice(2);
const request = JSON.parse(requestText);
const { core, target, cms } = request.data;

async function filledCount() {
  const pages = await (await fetch(`http://127.0.0.1:${cmsPort}/filled`)).json();
  return pages.filter(p => p.content && (p.status || '').includes('已填好')).length;
}

async function article() {
  const form = new URLSearchParams({
    ctype: '2', tid: core.tid, urlname: target[0].url, hkey: target[0].hkey,
    urltitle: target[0].title, automerge: '1',
  });
  const answer = await fetch(core.home + core.api.rtt_url, { method: 'POST', body: form });
  return (await answer.json()).data[0];
}

// The request's rules: selector paths into frames, values by field.
function fill([rules, fields]) {
  for (const rule of rules) {
    const value = fields[rule.field] ?? '';
    for (const place of rule.target) {
      let doc = document;
      let node = null;
      for (const [i, selector] of place.css.entries()) {
        node = doc.querySelector(selector);
        if (!node) break;
        if (i < place.css.length - 1) doc = node.contentDocument;
      }
      if (!node) continue;
      if (place.type === 'innerHTML') node.innerHTML = value;
      else if (place.type === 'innerText') node.innerText = value;
      else { node.value = value; node.dispatchEvent(new Event('input', { bubbles: true })); }
    }
  }
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
});
const context = await browser.newContext();
const warm = [];
// One round not counted: the browser's first page.
for (let round = -1; round < Number(roundsText); round++) {
  const before = await filledCount();
  const start = performance.now();
  const fields = await article();
  const page = await context.newPage();
  await page.goto(cms.editUrl);
  await page.evaluate(cms.fillin.code.before);
  await page.evaluate(fill, [cms.fillin.template, fields]);
  await page.evaluate(cms.fillin.code.after);
  while ((await filledCount()) <= before) await new Promise(r => setTimeout(r, 2));
  if (round >= 0) warm.push((performance.now() - start) / 1000);
}
await browser.close();
console.log(JSON.stringify({ warm }));
