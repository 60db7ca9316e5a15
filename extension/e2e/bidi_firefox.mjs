// Firefox driven through WebDriver BiDi on a loopback WebSocket (Node 20
// needs --experimental-websocket). With --remote-allow-system-access the
// browser window itself can be scripted, which opens extension pages: BiDi
// does not navigate a tab to them. Every call is bounded.

import { spawn } from 'node:child_process';
import { PendingCalls, sleep, waitFor } from './devtools_pipe.mjs';

export class BidiFirefox {
  // Starts the browser; resolves once a BiDi session is open.
  static async launch(executable, { profileDir, env }) {
    const child = spawn(
      executable,
      ['--headless', '--no-remote', '--profile', profileDir, '--remote-debugging-port=0', '--remote-allow-system-access', 'about:blank'],
      { env, stdio: ['ignore', 'pipe', 'pipe'] }
    );
    const firefox = new BidiFirefox(child);
    const address = await waitFor(() => /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(firefox.log)?.[1], 60000, 'the BiDi address');
    const socket = new WebSocket(`${address}/session`);
    await new Promise((resolve, reject) => {
      socket.addEventListener('open', resolve, { once: true });
      socket.addEventListener('error', () => reject(new Error(`no BiDi connection to ${address}`)), { once: true });
    });
    firefox.attach(socket);
    await firefox.call('session.new', { capabilities: {} });
    return firefox;
  }

  constructor(child) {
    this.child = child;
    this.log = '';
    this.calls = new PendingCalls();
    this.exited = new Promise(resolve => child.once('exit', resolve));
    const keep = data => {
      this.log = (this.log + data).slice(-20000);
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
  }

  attach(socket) {
    this.socket = socket;
    socket.addEventListener('message', event => {
      const message = JSON.parse(event.data);
      const error = message.type === 'error' && `${message.error}: ${message.message}`;
      this.calls.settle(message.id, error, message.result);
    });
  }

  call(method, params = {}, limitMs = 30000) {
    return this.calls.send(method, limitMs, id => this.socket.send(JSON.stringify({ id, method, params })));
  }

  // The value of expression (awaited) in a browsing context, as plain JSON:
  // the expression's value goes through JSON.stringify in the page.
  async evaluate(context, expression, limitMs = 30000) {
    const answer = await this.call(
      'script.evaluate',
      {
        target: { context },
        expression: `Promise.resolve(${expression}).then(value => JSON.stringify(value ?? null))`,
        awaitPromise: true,
      },
      limitMs
    );
    if (answer.type === 'exception') throw new Error(`${expression.slice(0, 80)}: ${answer.exceptionDetails.text}`);
    return JSON.parse(answer.result.value);
  }

  // Opens url (an extension page too) in a new tab; its context once loaded.
  async openTab(url) {
    const { contexts } = await this.call('browsingContext.getTree', { 'moz:scope': 'chrome' });
    await this.evaluate(
      contexts[0].context,
      `(gBrowser.selectedTab = gBrowser.addTab(${JSON.stringify(url)},
         { triggeringPrincipal: Services.scriptSecurityManager.getSystemPrincipal() }), true)`
    );
    const tab = await waitFor(async () => {
      const tree = await this.call('browsingContext.getTree', {});
      return tree.contexts.find(context => context.url === url);
    }, 60000, url);
    await waitFor(() => this.evaluate(tab.context, 'document.readyState === "complete"'), 60000, `${url} loaded`);
    return tab.context;
  }

  async close() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    try {
      await this.call('browser.close', {}, 5000);
    } catch {
      // Gone already, or stuck: ended below.
    }
    const ended = await Promise.race([this.exited.then(() => true), sleep(10000).then(() => false)]);
    if (!ended) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}
