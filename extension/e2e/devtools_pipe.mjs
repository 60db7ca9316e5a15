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
    this.nextId = 1;
    this.pending = new Map();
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
        const waiting = this.pending.get(message.id);
        if (!waiting) continue;
        this.pending.delete(message.id);
        if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
        else waiting.resolve(message.result);
      }
    });
    this.child.stdio[3].on('error', () => {});
  }

  // One protocol command (on a target's session when sessionId is given).
  call(method, params = {}, sessionId = undefined, limitMs = 30000) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer within ${limitMs} ms`));
      }, limitMs);
      this.pending.set(id, {
        method,
        resolve: value => (clearTimeout(timer), resolve(value)),
        reject: error => (clearTimeout(timer), reject(error)),
      });
      this.child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    });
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
