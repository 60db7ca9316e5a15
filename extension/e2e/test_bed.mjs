// What each browser test stands on: a folder of its own, the demo's sample
// data service and CMS, Corvana's program folder, and the environment that
// makes the host start a headless Corvana with a private instance place and
// hand-off section. Its paths come from the environment CTest sets.

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep } from './devtools_pipe.mjs';
import { headlessCorvanaEnv, makeProgramFolder, startServer, stopProgramsIn } from './demo_browser.mjs';

export class TestBed {
  constructor(name) {
    this.dir = mkdtempSync(join(tmpdir(), `corvana-${name}-`));
    this.section = `/corvana-${name}-${process.pid}`;
    this.program = join(this.dir, 'program');
    this.servers = [];
  }

  // Starts the servers and lays out the program folder; the host's path.
  async start(env) {
    for (const script of ['data_service.py', 'sample_cms.py']) {
      const server = await startServer(env.PYTHON3, env.CORVANA_DEMO, script, this.dir);
      this.servers.push(server.child);
      if (script === 'data_service.py') this.data = server.address;
      else this.cms = server.address;
    }
    const runtime = join(this.dir, 'runtime');
    mkdirSync(runtime, { mode: 0o700 });
    this.env = headlessCorvanaEnv(runtime, this.section);
    return makeProgramFolder(this.program, {
      corvana: env.CORVANA_PATH,
      handoff: env.CORVANA_HANDOFF,
      template: env.CORVANA_TEMPLATE,
    });
  }

  // After the browser has closed: Corvana (in a session of its own), the
  // servers, the section and the folder.
  async stop() {
    stopProgramsIn(this.program);
    for (const server of this.servers) server.kill('SIGTERM');
    await sleep(500);
    rmSync(`/dev/shm${this.section}`, { force: true });
    if (process.env.CORVANA_KEEP_TEST_DIR !== '1') rmSync(this.dir, { recursive: true, force: true });
  }
}
