// Starts the program once before the journeys, so that a fresh machine pays
// for its first start here and not inside a journey's time-outs: that start
// reads some 350 MB of WebKit, Mesa's LLVM, ICU and the CJK fonts from a cold
// disk. It ends when the page's first script has run and every process of the
// program has exited, and waits as long as that takes.
//
//   node tests/e2e/warm_up.mjs [BINARY]
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { resolve } from 'node:path';
import { makeProfile, startDisplay } from './harness.mjs';

const binary = resolve(process.argv[2] ?? process.env.VELLOMA_BINARY ?? 'build-e2e/velloma');
const display = await startDisplay();
const profile = makeProfile();
try {
  const program = spawn(binary, ['--report-start'], {
    env: { PATH: process.env.PATH, DISPLAY: display.name, NO_AT_BRIDGE: '1', ...profile.env },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  // WebKit's helpers inherit the program's standard error: its end means that
  // all of them have exited.
  const ended = Promise.all([once(program, 'exit'), once(program.stderr, 'close')]);
  try {
    await new Promise((ran, failed) => {
      let text = '';
      program.stderr.setEncoding('utf8');
      program.stderr.on('data', (chunk) => {
        text += chunk;
        if (text.includes('page-script-ran')) ran();
      });
      program.stderr.on('end', () => failed(new Error(`the program ended before its page ran:\n${text}`)));
    });
  } finally {
    try {
      process.kill(-program.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
    await ended;
  }
} finally {
  display.stop();
  await profile.remove();
}
