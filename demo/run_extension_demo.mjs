// The demo with the browser extension (scripts/demo --extension): Debian's
// Chromium with the installed extension, Corvana's host registered for a
// browser profile of the demo's own, the sample data service showing its
// articles as pages and the sample CMS. The extension is set up for them
// through its options page. With a display the editor clicks the toolbar
// button; headless, the demo presses "Send this page" in the popup itself
// and saves screenshots of the popup and the options page.
//
//   node demo/run_extension_demo.mjs --program-dir DIR --extension DIR --run-dir DIR [--headless]

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline/promises';
import { fileURLToPath } from 'node:url';
import {
  configureForDemo,
  filledPages,
  launchChromium,
  openPage,
  openPopup,
  registerHost,
  sendFromPopup,
  startServer,
  stopProgramsIn,
} from '../extension/e2e/demo_browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const option = name => {
  const at = process.argv.indexOf(name);
  return at > 0 ? resolve(process.argv[at + 1]) : undefined;
};
const programDir = option('--program-dir');
const extensionDir = option('--extension');
const runDir = option('--run-dir');
if (!programDir || !extensionDir || !runDir) {
  console.error('usage: node demo/run_extension_demo.mjs --program-dir DIR --extension DIR --run-dir DIR [--headless]');
  process.exit(2);
}
const headless = process.argv.includes('--headless') || !(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);

// The whole page, also what lies below the window.
async function screenshot(browser, session, file) {
  const [width, height] = await browser.evaluate(
    session,
    '[document.documentElement.scrollWidth, document.documentElement.scrollHeight]'
  );
  const { data } = await browser.call(
    'Page.captureScreenshot',
    { format: 'png', captureBeyondViewport: true, clip: { x: 0, y: 0, width, height, scale: 1 } },
    session
  );
  writeFileSync(file, Buffer.from(data, 'base64'));
  console.log(`  saved ${file}`);
}

async function main() {
  const servers = [];
  const runtime = mkdtempSync(join(tmpdir(), 'corvana-demo-'));
  const section = `/corvana-extension-demo-${process.pid}`;
  const shots = join(runDir, 'screenshots');
  mkdirSync(shots, { recursive: true });
  let browser;
  let ok = false;
  try {
    console.log('== Starting the sample data service and the sample CMS');
    const data = await startServer('python3', here, 'data_service.py', runDir);
    servers.push(data.child);
    const cms = await startServer('python3', here, 'sample_cms.py', runDir);
    servers.push(cms.child);

    console.log("== Starting Chromium with the extension and Corvana's host registered");
    const userDataDir = join(runDir, 'chromium-profile');
    rmSync(userDataDir, { recursive: true, force: true });
    registerHost('chromium', userDataDir, join(programDir, 'corvana-handoff'));
    const env = {
      ...process.env,
      // A private instance place and hand-off section, so that a Corvana in
      // daily use is not disturbed.
      XDG_RUNTIME_DIR: runtime,
      XDG_DATA_HOME: join(runDir, 'corvana-data'),
      XDG_CACHE_HOME: join(runDir, 'corvana-cache'),
      CORVANA_TEST_HANDOFF_SECTION: section,
      ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
      ...(headless ? { QT_QPA_PLATFORM: 'offscreen', QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' } : {}),
    };
    browser = launchChromium('chromium', { userDataDir, extensionDir, headless, env });

    const options = await configureForDemo(browser, data.address, cms.address);
    console.log(`  options page: data service ${options.statuses[0]} demo profile ${options.statuses[1]}`);
    const article = await openPage(browser, `${data.address}/pages/garden.html`);
    await openPage(browser, `${data.address}/pages/`);

    if (headless) {
      await screenshot(browser, options.session, join(shots, 'extension-options.png'));
      console.log('== Sending the article from the popup');
      const popup = await openPopup(browser, article.targetId);
      const [state, message] = await sendFromPopup(browser, popup);
      console.log(`  popup: ${state}: ${message}`);
      await screenshot(browser, popup, join(shots, 'extension-popup.png'));
    } else {
      await browser.call('Target.activateTarget', { targetId: article.targetId });
      console.log(
        '\nIn Chromium: click the Corvana button in the toolbar (pin it from the puzzle-piece menu),\n' +
          'keep the profile "demo" and press "Send this page". On the list of articles, select two links\n' +
          'and choose "Send the links of the selection to Corvana" from the context menu.'
      );
    }
    const pages = await filledPages(cms.address, 1);
    for (const [title, page] of pages) console.log(`  the CMS's editor page was filled: ${title} (keywords ${page.keywords})`);
    ok = true;
    if (!headless) await createInterface({ input: process.stdin, output: process.stdout }).question('\nPress Enter to stop the demo. ');
  } catch (error) {
    console.error(`demo: ${error.message}`);
  } finally {
    console.log('\n== Stopping Chromium, Corvana and the sample servers');
    await browser?.close();
    stopProgramsIn(programDir);
    for (const server of servers) server.kill('SIGTERM');
    rmSync(runtime, { recursive: true, force: true });
    rmSync(`/dev/shm${section}`, { force: true });
  }
  console.log(ok ? 'Extension demo finished: the article reached the CMS.' : 'Extension demo finished with problems.');
  process.exit(ok ? 0 : 1);
}

main();
