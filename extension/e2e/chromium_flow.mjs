// The extension in a real Chromium, headless, with Corvana's host
// registered for its profile: the options page set up for the demo's
// sample servers, the popup sending the page in front of it, the context
// menu's "links of the selection" sending two links, and a missing host.
// What Corvana filled in is checked at the sample CMS.
//
// Run by CTest (extension/CMakeLists.txt) with CORVANA_PATH,
// CORVANA_HANDOFF, CORVANA_EXTENSION, CORVANA_DEMO, CORVANA_TEMPLATE,
// PYTHON3 and CHROMIUM in the environment.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { PipeBrowser, sleep, waitFor } from './devtools_pipe.mjs';

const EXTENSION_ID = 'ckeaibofeelckaoifnbjldbahfgmdljm';
const HOST_NAME = 'com.corvana.handoff';
const WAIT_MS = 60000;
const env = process.env;

const chromiumMissing = !env.CHROMIUM || spawnSync(env.CHROMIUM, ['--version']).status !== 0;
if (chromiumMissing && env.CORVANA_REQUIRE_SERVERS === '1') throw new Error('chromium is required but missing');
const skip = chromiumMissing ? 'chromium is not installed' : false;

const dir = mkdtempSync(join(tmpdir(), 'corvana-extension-e2e-'));
const servers = [];
let browser;
let data;
let cms;

// One of the demo's sample servers on a loopback port it picks.
async function startServer(script) {
  const portFile = join(dir, `${script}.port`);
  const child = spawn(env.PYTHON3, [join(env.CORVANA_DEMO, 'servers', script), '--port-file', portFile], {
    stdio: 'ignore',
  });
  servers.push(child);
  const port = await waitFor(() => existsSync(portFile) && Number(readFileSync(portFile, 'utf8')), WAIT_MS, script);
  return `http://127.0.0.1:${port}`;
}

async function getJson(url) {
  const answer = await fetch(url, { signal: AbortSignal.timeout(10000) });
  assert.equal(answer.status, 200, url);
  return answer.json();
}

// The host manifest where this browser profile looks for it. Once
// corvana-handoff can register itself, that is what the user runs; until
// then the manifest is written as it would write it.
function registerHost(userDataDir, handoff) {
  const manifest = join(userDataDir, 'NativeMessagingHosts', `${HOST_NAME}.json`);
  const run = spawnSync(handoff, ['--register', '--browser', 'chromium', '--user-data-dir', userDataDir], {
    encoding: 'utf8',
    timeout: 30000,
  });
  if (run.status === 0 && existsSync(manifest)) return manifest;
  mkdirSync(join(userDataDir, 'NativeMessagingHosts'), { recursive: true });
  writeFileSync(
    manifest,
    JSON.stringify({
      name: HOST_NAME,
      description: 'Corvana hand-off',
      path: handoff,
      type: 'stdio',
      allowed_origins: [`chrome-extension://${EXTENSION_ID}/`],
    })
  );
  return manifest;
}

// The editor pages the CMS saw filled, by title, once count are (bounded).
async function filledPages(count) {
  let pages = new Map();
  await waitFor(async () => {
    pages = new Map(
      (await getJson(`${cms}/filled`))
        .filter(page => page.content && String(page.status).includes('已填好'))
        .map(page => [page.title, page])
    );
    return pages.size >= count;
  }, WAIT_MS, `${count} filled editor page(s)`).catch(error => {
    throw new Error(`${error.message}; filled so far: ${[...pages.keys()].join(', ')}`);
  });
  return pages;
}

// A page target opened at url, attached; its session id.
async function openPage(url) {
  const { targetId } = await browser.call('Target.createTarget', { url });
  const session = await browser.attach(targetId);
  await waitFor(() => browser.evaluate(session, 'document.readyState === "complete"'), WAIT_MS, url);
  return { targetId, session };
}

async function serviceWorker() {
  const worker = await browser.target(
    target => target.type === 'service_worker' && target.url.startsWith(`chrome-extension://${EXTENSION_ID}/`),
    WAIT_MS
  );
  return browser.attach(worker.targetId);
}

before(async () => {
  if (skip) return;
  data = await startServer('data_service.py');
  cms = await startServer('sample_cms.py');

  // Corvana's program folder, as the install lays it out.
  const program = join(dir, 'program');
  mkdirSync(join(program, 'template'), { recursive: true });
  copyFileSync(env.CORVANA_PATH, join(program, 'Corvana'));
  copyFileSync(env.CORVANA_HANDOFF, join(program, 'corvana-handoff'));
  chmodSync(join(program, 'Corvana'), 0o755);
  chmodSync(join(program, 'corvana-handoff'), 0o755);
  copyFileSync(join(env.CORVANA_TEMPLATE, 'ErrMsg.htm'), join(program, 'template', 'ErrMsg.htm'));

  const userData = join(dir, 'chromium');
  registerHost(userData, join(program, 'corvana-handoff'));

  // No context menu to click in a headless browser: the test calls the
  // menu's handler, so the extension gets the access to the page that a
  // click would grant (activeTab) as a host permission for loopback.
  const extension = join(dir, 'extension');
  cpSync(env.CORVANA_EXTENSION, extension, { recursive: true });
  const manifest = JSON.parse(readFileSync(join(extension, 'manifest.json'), 'utf8'));
  manifest.host_permissions = ['http://127.0.0.1/*'];
  writeFileSync(join(extension, 'manifest.json'), JSON.stringify(manifest));

  const runtime = join(dir, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  browser = new PipeBrowser(
    env.CHROMIUM,
    [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--no-default-browser-check',
      `--user-data-dir=${userData}`,
      `--load-extension=${extension}`,
      'about:blank',
    ],
    {
      ...env,
      // Read by the host and by the Corvana it starts: a hand-off section
      // and an instance place of this test's own, a headless Corvana.
      XDG_RUNTIME_DIR: runtime,
      CORVANA_TEST_HANDOFF_SECTION: `/corvana-extension-e2e-${process.pid}`,
      QT_QPA_PLATFORM: 'offscreen',
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      TZ: 'UTC',
    }
  );
});

after(async () => {
  await browser?.close();
  // Corvana runs on in a session of its own; end the one of this folder.
  for (const pid of readdirSync('/proc').filter(name => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`).startsWith(join(dir, 'program'))) process.kill(Number(pid), 'SIGTERM');
    } catch {
      // Not ours, or gone.
    }
  }
  for (const server of servers) server.kill('SIGTERM');
  await sleep(500);
  rmSync(`/dev/shm/corvana-extension-e2e-${process.pid}`, { force: true });
  if (env.CORVANA_KEEP_TEST_DIR !== '1') rmSync(dir, { recursive: true, force: true });
});

test('the options page sets the data service and adapts the built-in demo profile', { skip }, async () => {
  const { session } = await openPage(`chrome-extension://${EXTENSION_ID}/options.html`);
  await waitFor(() => browser.evaluate(session, 'document.body.dataset.ready === "true"'), WAIT_MS, 'options page');
  const saved = await browser.evaluate(
    session,
    `(async () => {
      const service = document.getElementById('service');
      service.elements.home.value = ${JSON.stringify(data)};
      service.elements.tid.value = 'corvana-demo-tid';
      service.elements.articlePath.value = '/api/article';
      service.requestSubmit();
      const profile = document.getElementById('profile');
      document.getElementById('profiles').value = 'demo';
      document.getElementById('profiles').dispatchEvent(new Event('change'));
      profile.elements.editUrl.value = ${JSON.stringify(`${cms}/editor`)};
      profile.requestSubmit();
      for (let i = 0; i < 100 && !document.getElementById('profile-status').textContent; i++)
        await new Promise(resolve => setTimeout(resolve, 100));
      return [document.getElementById('service-status').textContent,
              document.getElementById('profile-status').textContent,
              profile.querySelector('#class-data tbody tr:nth-child(2) .value').type];
    })()`
  );
  assert.deepEqual(saved, ['Saved.', 'Saved.', 'password']);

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
  const article = await openPage(`${data}/pages/garden.html`);
  await browser.call('Target.activateTarget', { targetId: article.targetId });
  const worker = await serviceWorker();
  await browser.evaluate(worker, 'chrome.action.openPopup()');
  const popupTarget = await browser.target(target => target.url.endsWith('/popup.html'), WAIT_MS);
  const popup = await browser.attach(popupTarget.targetId);
  await waitFor(() => browser.evaluate(popup, 'document.body.dataset.ready === "true"'), WAIT_MS, 'popup');
  assert.equal(await browser.evaluate(popup, 'document.getElementById("profile").value'), 'demo');
  assert.equal(await browser.evaluate(popup, 'document.getElementById("send-page").disabled'), false);

  await browser.evaluate(popup, 'document.getElementById("send-page").click()');
  const answer = await waitFor(
    () =>
      browser.evaluate(
        popup,
        `(() => { const answer = document.getElementById('answer');
          return ['sent', 'started', 'error'].includes(answer.dataset.state) &&
                 [answer.dataset.state, answer.textContent]; })()`
      ),
    WAIT_MS,
    'the answer in the popup'
  );
  assert.notEqual(answer[0], 'error', answer[1]);
  assert.match(await browser.evaluate(worker, 'chrome.action.getBadgeText({})'), /^(OK|RUN)$/);

  const pages = await filledPages(1);
  const garden = pages.get('春日的城市花园：社区里长出的绿色角落');
  assert.ok(garden, [...pages.keys()].join(', '));
  assert.match(garden.content, /老王/);
  assert.equal(garden.keywords, '城市,花园,社区,绿化,春天');
});

test('the context menu sends the links of a selection as one request', { skip }, async () => {
  const list = await openPage(`${data}/pages/`);
  await browser.evaluate(
    list.session,
    `(() => { const items = document.querySelectorAll('li');
      const range = document.createRange();
      range.setStart(items[1].firstChild.firstChild, 2);
      range.setEnd(items[2].firstChild.firstChild, 3);
      getSelection().removeAllRanges(); getSelection().addRange(range); })()`
  );
  const worker = await serviceWorker();
  const feedback = await browser.evaluate(
    worker,
    `chrome.tabs.query({ url: ${JSON.stringify(`${data}/pages/`)} }).then(([tab]) =>
       corvana.menuClicked({ menuItemId: corvana.MENU_SELECTION }, tab))`,
    WAIT_MS
  );
  assert.notEqual(feedback.state, 'error', feedback.message);
  assert.equal(feedback.targets, 2);

  const pages = await filledPages(3);
  for (const title of ['图书馆里的机器人管理员', '老茶馆的新客人']) assert.ok(pages.has(title), title);
  const asked = (await getJson(`${data}/requests`)).requests.map(request => request.form.urlname);
  assert.ok(asked.includes(`${data}/pages/robot-librarian.html`), asked.join(' '));
});

test('without a registered host the editor is told how to register it', { skip }, async () => {
  const manifest = join(dir, 'chromium', 'NativeMessagingHosts', `${HOST_NAME}.json`);
  renameSync(manifest, `${manifest}.off`);
  try {
    const worker = await serviceWorker();
    const feedback = await browser.evaluate(
      worker,
      `corvana.sendTargets([{ url: ${JSON.stringify(`${data}/pages/garden.html`)}, title: 'x' }])`,
      WAIT_MS
    );
    assert.equal(feedback.state, 'error');
    assert.match(feedback.message, /corvana-handoff --register/);
    assert.equal(await browser.evaluate(worker, 'chrome.action.getBadgeText({})'), 'ERR');
  } finally {
    renameSync(`${manifest}.off`, manifest);
  }
});
