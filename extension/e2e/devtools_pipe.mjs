// A browser started with --remote-debugging-pipe, driven through the
// DevTools protocol on file descriptors 3 (commands in) and 4 (messages
// out), each message a JSON text ended by a NUL byte. Every call is bounded.

import { spawn } from 'node:child_process';

export class PipeBrowser {
  constructor(executable, args, env) {
    this.child = spawn(executable, [...args, '--remote-debugging-pipe'], {
      env,
      stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
    });
    this.calls = new PendingCalls();
    this.log = '';
    this.exited = new Promise(resolve => this.child.once('exit', resolve));
    this.child.stderr.on('data', data => {
      this.log = (this.log + data).slice(-20000);
    });
    let buffer = Buffer.alloc(0);
    this.child.stdio[4].on('data', data => {
      buffer = Buffer.concat([buffer, data]);
      for (let end = buffer.indexOf(0); end >= 0; end = buffer.indexOf(0)) {
        const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
        buffer = buffer.subarray(end + 1);
        this.calls.settle(message.id, message.error && message.error.message, message.result);
      }
    });
    this.child.stdio[3].on('error', () => {});
  }

  // One protocol command (on a target's session when sessionId is given).
  call(method, params = {}, sessionId = undefined, limitMs = 30000) {
    return this.calls.send(method, limitMs, id =>
      this.child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0')
    );
  }

  // The first target matching, waiting up to limitMs.
  async target(match, limitMs = 30000) {
    return waitFor(async () => {
      const { targetInfos } = await this.call('Target.getTargets');
      return targetInfos.find(match);
    }, limitMs, 'target');
  }

  async attach(targetId) {
    const { sessionId } = await this.call('Target.attachToTarget', { targetId, flatten: true });
    return sessionId;
  }

  // The value of expression (awaited when it is a promise) in a session.
  async evaluate(sessionId, expression, limitMs = 30000) {
    const { result, exceptionDetails } = await this.call(
      'Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true },
      sessionId,
      limitMs
    );
    if (exceptionDetails)
      throw new Error(`${expression.slice(0, 80)}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  }

  async close() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    try {
      await this.call('Browser.close', {}, undefined, 5000);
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

// Calls waiting for their answers, each bounded in time.
export class PendingCalls {
  constructor() {
    this.nextId = 1;
    this.waiting = new Map();
  }

  // Sends with a new id (write(id)); resolves to the answer's result.
  send(method, limitMs, write) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(`${method}: no answer within ${limitMs} ms`));
      }, limitMs);
      this.waiting.set(id, { method, timer, resolve, reject });
      write(id);
    });
  }

  // The answer to call id: an error text, or the result.
  settle(id, error, result) {
    const call = this.waiting.get(id);
    if (!call) return;
    this.waiting.delete(id);
    clearTimeout(call.timer);
    if (error) call.reject(new Error(`${call.method}: ${error}`));
    else call.resolve(result);
  }
}

export const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Polls check until it gives a truthy value; throws after limitMs.
export async function waitFor(check, limitMs, what) {
  const deadline = Date.now() + limitMs;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline)
      throw new Error(`waited ${limitMs} ms for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    await sleep(200);
  }
}
