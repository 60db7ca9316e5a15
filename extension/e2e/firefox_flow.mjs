// The packed Firefox build of the extension in Firefox ESR, headless,
// installed as a temporary add-on, with Corvana's host registered for the
// user: the options page set up for the demo's sample servers, the popup's
// "send this page" request to the background script for an article tab.
// What Corvana filled in is checked at the sample CMS; a missing host is
// reported with how to register it.
//
// Run by CTest (extension/CMakeLists.txt) with CORVANA_PATH,
// CORVANA_HANDOFF, CORVANA_EXTENSION (the .xpi of the Firefox build), CORVANA_DEMO,
// CORVANA_TEMPLATE, PYTHON3 and FIREFOX in the environment.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { BidiFirefox } from './bidi_firefox.mjs';
import { waitFor } from './devtools_pipe.mjs';
import {
  FIREFOX_ID,
  WAIT_MS,
  demoOptionsScript,
  filledPages,
  registerHost,
} from './demo_browser.mjs';
import { TestBed } from './test_bed.mjs';

const env = process.env;
const firefoxMissing = !env.FIREFOX || spawnSync(env.FIREFOX, ['--version']).status !== 0;
if (firefoxMissing && env.CORVANA_REQUIRE_SERVERS === '1') throw new Error('firefox-esr is required but missing');
const skip = firefoxMissing ? 'firefox-esr is not installed' : false;

// The extension's pages get this address in the test's browser profile.
const UUID = '6a1b0f2c-0d1e-4c5a-9a3e-2f8b7c6d5e4f';
const OPTIONS = `moz-extension://${UUID}/options.html`;

const bed = new TestBed('extension-firefox');
const home = join(bed.dir, 'home');
let firefox;
let options;

before(async () => {
  if (skip) return;
  const handoff = await bed.start(env);
  registerHost('firefox', home, handoff);

  const profile = join(bed.dir, 'profile');
  mkdirSync(profile);
  writeFileSync(
    join(profile, 'user.js'),
    [
      ['extensions.webextensions.uuids', JSON.stringify({ [FIREFOX_ID]: UUID })],
      ['browser.shell.checkDefaultBrowser', false],
      ['datareporting.policy.dataSubmissionEnabled', false],
      ['app.update.enabled', false],
    ]
      .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});`)
      .join('\n')
  );
  firefox = await BidiFirefox.launch(env.FIREFOX, { profileDir: profile, env: { ...bed.env, HOME: home } });
  // The packed add-on, as "Load Temporary Add-on" installs it.
  await firefox.call('webExtension.install', { extensionData: { type: 'archivePath', path: env.CORVANA_EXTENSION } });
  options = await firefox.openTab(OPTIONS);
  await waitFor(() => firefox.evaluate(options, 'document.body.dataset.ready === "true"'), WAIT_MS, 'options page');
});

after(async () => {
  await firefox?.close();
  await bed.stop();
});

// What the popup asks the background script for, from an extension page.
function sendPage(url) {
  return firefox.evaluate(
    options,
    `chrome.tabs.query({})
       .then(tabs => tabs.find(tab => tab.url === ${JSON.stringify(url)}))
       .then(tab => chrome.runtime.sendMessage({ send: 'page', tabId: tab.id, profile: 'demo' }))`,
    WAIT_MS
  );
}

test('Firefox sends the page of a tab through the background script to Corvana', { skip }, async () => {
  assert.deepEqual(await firefox.evaluate(options, demoOptionsScript(bed.data, bed.cms)), ['Saved.', 'Saved.']);
  const article = `${bed.data}/pages/robot-librarian.html`;
  await firefox.openTab(article);

  const feedback = await sendPage(article);
  assert.notEqual(feedback.state, 'error', feedback.message);
  assert.equal(feedback.targets, 1);

  const pages = await filledPages(bed.cms, 1);
  const robot = pages.get('图书馆里的机器人管理员');
  assert.ok(robot, [...pages.keys()].join(', '));
  assert.match(robot.content, /射频识别/);
  assert.equal(robot.keywords, '图书馆,机器人,阅读');
});

test('Firefox without a registered host tells how to register it', { skip }, async () => {
  const manifest = join(home, '.mozilla', 'native-messaging-hosts', 'com.corvana.handoff.json');
  renameSync(manifest, `${manifest}.off`);
  try {
    const feedback = await sendPage(`${bed.data}/pages/robot-librarian.html`);
    assert.equal(feedback.state, 'error');
    assert.match(feedback.message, /corvana-handoff --register/);
  } finally {
    renameSync(`${manifest}.off`, manifest);
  }
});
