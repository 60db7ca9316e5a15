// The extension in a real Chromium, headless, with Corvana's host
// registered for its profile: the options page set up for the demo's
// sample servers, the popup sending the page in front of it, the context
// menu's entries (two links of a selection, one link, every tab of the
// window), and a missing host.
// What Corvana filled in is checked at the sample CMS.
//
// Run by CTest (extension/CMakeLists.txt) with CORVANA_PATH,
// CORVANA_HANDOFF, CORVANA_EXTENSION, CORVANA_DEMO, CORVANA_TEMPLATE,
// PYTHON3 and CHROMIUM in the environment.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import {
  HOST_NAME,
  WAIT_MS,
  configureForDemo,
  filledPages,
  getJson,
  launchChromium,
  openPage,
  openPopup,
  registerHost,
  sendFromPopup,
  serviceWorker,
} from './demo_browser.mjs';
import { waitFor } from './devtools_pipe.mjs';
import { TestBed } from './test_bed.mjs';

const env = process.env;
const chromiumMissing = !env.CHROMIUM || spawnSync(env.CHROMIUM, ['--version']).status !== 0;
if (chromiumMissing && env.CORVANA_REQUIRE_SERVERS === '1') throw new Error('chromium is required but missing');
const skip = chromiumMissing ? 'chromium is not installed' : false;

const bed = new TestBed('extension-chromium');
let browser;

before(async () => {
  if (skip) return;
  const handoff = await bed.start(env);
  const userData = join(bed.dir, 'chromium');
  registerHost('chromium', userData, handoff);

  // No context menu to click in a headless browser: the test calls the
  // menu's handler, so the extension gets the access to the page that a
  // click would grant (activeTab) as a host permission for loopback.
  const extension = join(bed.dir, 'extension');
  cpSync(env.CORVANA_EXTENSION, extension, { recursive: true });
  const manifest = JSON.parse(readFileSync(join(extension, 'manifest.json'), 'utf8'));
  manifest.host_permissions = ['http://127.0.0.1/*'];
  writeFileSync(join(extension, 'manifest.json'), JSON.stringify(manifest));

  browser = launchChromium(env.CHROMIUM, { userDataDir: userData, extensionDir: extension, headless: true, env: bed.env });
});

after(async () => {
  await browser?.close();
  await bed.stop();
});

test('the options page sets the data service and adapts the built-in demo profile', { skip }, async () => {
  const { session, statuses } = await configureForDemo(browser, bed.data, bed.cms);
  assert.deepEqual(statuses, ['Saved.', 'Saved.']);
  // The password of the profile is shown masked.
  assert.equal(await browser.evaluate(session, `document.querySelector('#class-data tbody tr:nth-child(2) .value').type`), 'password');

  // A fill template with a fault is pointed at, and not saved.
  const fault = await browser.evaluate(
    session,
    `(() => {
      const profile = document.getElementById('profile');
      profile.elements.template.value = '[\\n  {"field": "content", "target": [{"css": "#x"}]}\\n]';
      profile.elements.template.dispatchEvent(new Event('input'));
      return document.getElementById('template-status').textContent;
    })()`
  );
  assert.match(fault, /template\[0\]\.target\[0\]\.css: must be a non-empty array.*line 2/);
});

test('the popup sends the page in front of it and shows the answer', { skip }, async () => {
  const article = await openPage(browser, `${bed.data}/pages/garden.html`);
  const popup = await openPopup(browser, article.targetId);
  assert.equal(await browser.evaluate(popup, 'document.getElementById("profile").value'), 'demo');
  assert.equal(await browser.evaluate(popup, 'document.getElementById("send-page").disabled'), false);

  const answer = await sendFromPopup(browser, popup);
  assert.notEqual(answer[0], 'error', answer[1]);
  const worker = await serviceWorker(browser);
  assert.match(await browser.evaluate(worker, 'chrome.action.getBadgeText({})'), /^(OK|RUN)$/);

  const pages = await filledPages(bed.cms, 1);
  const garden = pages.get('春日的城市花园：社区里长出的绿色角落');
  assert.ok(garden, [...pages.keys()].join(', '));
  assert.match(garden.content, /老王/);
  assert.equal(garden.keywords, '城市,花园,社区,绿化,春天');
});

test('the context menu sends the links of a selection as one request', { skip }, async () => {
  const list = await openPage(browser, `${bed.data}/pages/`);
  await browser.evaluate(
    list.session,
    `(() => { const items = document.querySelectorAll('li');
      const range = document.createRange();
      range.setStart(items[1].firstChild.firstChild, 2);
      range.setEnd(items[2].firstChild.firstChild, 3);
      getSelection().removeAllRanges(); getSelection().addRange(range); })()`
  );
  const worker = await serviceWorker(browser);
  const feedback = await browser.evaluate(
    worker,
    `chrome.tabs.query({ url: ${JSON.stringify(`${bed.data}/pages/`)} }).then(([tab]) =>
       corvana.menuClicked({ menuItemId: corvana.MENU_SELECTION }, tab))`,
    WAIT_MS
  );
  assert.notEqual(feedback.state, 'error', feedback.message);
  assert.equal(feedback.targets, 2);

  const pages = await filledPages(bed.cms, 3);
  for (const title of ['图书馆里的机器人管理员', '老茶馆的新客人']) assert.ok(pages.has(title), title);
  const asked = (await getJson(`${bed.data}/requests`)).requests.map(request => request.form.urlname);
  assert.ok(asked.includes(`${bed.data}/pages/robot-librarian.html`), asked.join(' '));
});

test('without a registered host the editor is told how to register it', { skip }, async () => {
  const manifest = join(bed.dir, 'chromium', 'NativeMessagingHosts', `${HOST_NAME}.json`);
  renameSync(manifest, `${manifest}.off`);
  try {
    const worker = await serviceWorker(browser);
    const feedback = await browser.evaluate(
      worker,
      `corvana.sendTargets([{ url: ${JSON.stringify(`${bed.data}/pages/garden.html`)}, title: 'x' }])`,
      WAIT_MS
    );
    assert.equal(feedback.state, 'error');
    assert.match(feedback.message, /corvana-handoff --register/);
    assert.equal(await browser.evaluate(worker, 'chrome.action.getBadgeText({})'), 'ERR');
  } finally {
    renameSync(`${manifest}.off`, manifest);
  }
});

test('the menu entries for a link and for the whole window send their pages', { skip }, async () => {
  const worker = await serviceWorker(browser);
  const menu = (info, tabUrl) =>
    browser.evaluate(
      worker,
      `chrome.tabs.query({ url: ${JSON.stringify(tabUrl)} }).then(([tab]) =>
         corvana.menuClicked(${JSON.stringify(info)}, tab))`,
      WAIT_MS
    );
  const before = (await getJson(`${bed.data}/requests`)).requests.length;
  const link = `${bed.data}/pages/old-tea-house.html`;
  const linkSent = await menu({ menuItemId: 'corvana-send-link', linkUrl: link }, `${bed.data}/pages/`);
  assert.deepEqual([linkSent.state !== 'error', linkSent.targets], [true, 1], linkSent.message);

  // The window's web pages, each once: the article and the list (the
  // options page and about:blank are not sent).
  const windowSent = await menu({ menuItemId: 'corvana-send-window' }, `${bed.data}/pages/`);
  assert.deepEqual([windowSent.state !== 'error', windowSent.targets], [true, 2], windowSent.message);

  const asked = await waitFor(async () => {
    const requests = (await getJson(`${bed.data}/requests`)).requests.slice(before);
    return requests.length >= 3 && requests.map(request => request.form.urlname).sort();
  }, WAIT_MS, 'the data service asked for three articles');
  assert.deepEqual(asked, [`${bed.data}/pages/`, `${bed.data}/pages/garden.html`, link].sort());
});
