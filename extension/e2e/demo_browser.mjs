// The extension in a real Chromium next to the demo's sample servers:
// shared by the end-to-end test and the extension demo (scripts/demo
// --extension).

import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { PipeBrowser, waitFor } from './devtools_pipe.mjs';

export const EXTENSION_ID = 'ckeaibofeelckaoifnbjldbahfgmdljm';
export const FIREFOX_ID = 'extension@corvana.app';
export const HOST_NAME = 'com.corvana.handoff';
export const WAIT_MS = 60000;

// One of the demo's sample servers on a loopback port it picks; resolves
// to {address, child}.
export async function startServer(python, demoDir, script, runDir) {
  const portFile = join(runDir, `${script}.port`);
  rmSync(portFile, { force: true }); // left by an earlier run
  const child = spawn(python, [join(demoDir, 'servers', script), '--port-file', portFile], { stdio: 'ignore' });
  const port = await waitFor(
    () => (child.exitCode === null ? existsSync(portFile) && Number(readFileSync(portFile, 'utf8')) : Promise.reject(new Error(`${script} ended`))),
    WAIT_MS,
    script
  );
  return { address: `http://127.0.0.1:${port}`, child };
}

export async function getJson(url) {
  const answer = await fetch(url, { signal: AbortSignal.timeout(10000) });
  if (answer.status !== 200) throw new Error(`${url}: status ${answer.status}`);
  return answer.json();
}

// The environment of a browser whose host starts a headless Corvana with
// an instance place (runtime, a private folder) and a hand-off section of
// its own, so that a Corvana in daily use is not disturbed.
export function headlessCorvanaEnv(runtime, section) {
  return {
    ...process.env,
    XDG_RUNTIME_DIR: runtime,
    // A browser profile of its own, beside the instance place.
    XDG_DATA_HOME: join(runtime, 'data'),
    XDG_CACHE_HOME: join(runtime, 'cache'),
    CORVANA_TEST_HANDOFF_SECTION: section,
    QT_QPA_PLATFORM: 'offscreen',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    TZ: 'UTC',
  };
}

// Corvana's program folder as the install lays it out (the host starts
// Corvana from its own folder; Corvana finds its error page there).
export function makeProgramFolder(folder, { corvana, handoff, template }) {
  mkdirSync(join(folder, 'template'), { recursive: true });
  for (const [from, name] of [[corvana, 'Corvana'], [handoff, 'corvana-handoff']]) {
    copyFileSync(from, join(folder, name));
    chmodSync(join(folder, name), 0o755);
  }
  copyFileSync(join(template, 'ErrMsg.htm'), join(folder, 'template', 'ErrMsg.htm'));
  return join(folder, 'corvana-handoff');
}

function hostManifestPath(browser, place) {
  return browser === 'chromium'
    ? join(place, 'NativeMessagingHosts', `${HOST_NAME}.json`)
    : join(place, '.mozilla', 'native-messaging-hosts', `${HOST_NAME}.json`);
}

// Registers Corvana's host for browser the way an editor does, with
// corvana-handoff --register: Chromium for the profile in place, Firefox for
// a home folder at place.
export function registerHost(browser, place, handoff) {
  const chromium = browser === 'chromium';
  const run = spawnSync(handoff, ['--register', '--browser', browser, ...(chromium ? ['--user-data-dir', place] : [])], {
    env: { ...process.env, ...(chromium ? {} : { HOME: place }) },
    encoding: 'utf8',
    timeout: 30000,
  });
  const manifest = hostManifestPath(browser, place);
  if (run.status !== 0 || !existsSync(manifest))
    throw new Error(`corvana-handoff --register failed (${run.status}): ${run.stderr}`);
  return manifest;
}

// Chromium with the extension loaded; env goes to the browser, the host it
// starts and the Corvana the host starts.
export function launchChromium(executable, { userDataDir, extensionDir, headless, env, startUrl = 'about:blank' }) {
  const args = [
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--no-default-browser-check',
    `--user-data-dir=${userDataDir}`,
    `--load-extension=${extensionDir}`,
  ];
  if (headless) args.push('--headless', '--disable-gpu');
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return new PipeBrowser(executable, [...args, startUrl], env);
}

// A page target opened at url, attached, loaded.
export async function openPage(browser, url) {
  const { targetId } = await browser.call('Target.createTarget', { url });
  const session = await browser.attach(targetId);
  await waitFor(() => browser.evaluate(session, 'document.readyState === "complete"'), WAIT_MS, url);
  return { targetId, session };
}

export async function serviceWorker(browser) {
  const worker = await browser.target(
    target => target.type === 'service_worker' && target.url.startsWith(`chrome-extension://${EXTENSION_ID}/`),
    WAIT_MS
  );
  return browser.attach(worker.targetId);
}

// An expression for the options page that sets the data service and the
// demo profile's editor page, as an editor would; its value is the two
// status texts after saving.
export function demoOptionsScript(data, cms) {
  return `(async () => {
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
            document.getElementById('profile-status').textContent];
  })()`;
}

// The options page in Chromium, set up for the demo's servers.
export async function configureForDemo(browser, data, cms) {
  const options = await openPage(browser, `chrome-extension://${EXTENSION_ID}/options.html`);
  await waitFor(() => browser.evaluate(options.session, 'document.body.dataset.ready === "true"'), WAIT_MS, 'options page');
  const statuses = await browser.evaluate(options.session, demoOptionsScript(data, cms));
  return { ...options, statuses };
}

// Opens the toolbar popup over the tab targetId; the popup's session.
export async function openPopup(browser, targetId) {
  await browser.call('Target.activateTarget', { targetId });
  const worker = await serviceWorker(browser);
  await browser.evaluate(worker, 'chrome.action.openPopup()');
  const popup = await browser.target(target => target.url.endsWith('/popup.html'), WAIT_MS);
  const session = await browser.attach(popup.targetId);
  await waitFor(() => browser.evaluate(session, 'document.body.dataset.ready === "true"'), WAIT_MS, 'popup');
  return session;
}

// Presses "Send this page" in the popup; [state, message] once answered.
export async function sendFromPopup(browser, popup) {
  await browser.evaluate(popup, 'document.getElementById("send-page").click()');
  return waitFor(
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
}

// The editor pages the CMS saw filled, by title, once count are (bounded).
export async function filledPages(cms, count) {
  let pages = new Map();
  try {
    await waitFor(async () => {
      pages = new Map(
        (await getJson(`${cms}/filled`))
          .filter(page => page.content && String(page.status).includes('已填好'))
          .map(page => [page.title, page])
      );
      return pages.size >= count;
    }, WAIT_MS, `${count} filled editor page(s)`);
  } catch (error) {
    throw new Error(`${error.message}; filled so far: ${[...pages.keys()].join(', ') || 'none'}`);
  }
  return pages;
}

// Ends the programs started from folder (Corvana runs on in a session of
// its own once the host has ended); their process ids.
export function stopProgramsIn(folder) {
  const stopped = [];
  for (const pid of readdirSync('/proc').filter(name => /^\d+$/.test(name))) {
    try {
      if (!readlinkSync(`/proc/${pid}/exe`).startsWith(`${folder}/`)) continue;
      process.kill(Number(pid), 'SIGTERM');
      stopped.push(Number(pid));
    } catch {
      // Not ours to look at, or gone.
    }
  }
  return stopped;
}
