// The end-to-end harness: the real program under Xvfb, driven through
// WebKitWebDriver with plain WebDriver calls on 127.0.0.1. Each run of the
// program gets its own HOME and XDG folders; a small wrapper records the
// program's process id, its standard error and its exit status.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const binary = resolve(process.env.VELLOMA_BINARY ?? 'build-e2e/velloma');
const patience = 20_000;

async function waitFor(what, test, ms = patience) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// One X server for the whole run; the test starts it itself.
let display;
export async function startDisplay() {
  if (process.env.VELLOMA_E2E_DISPLAY) return (display = { name: process.env.VELLOMA_E2E_DISPLAY, stop() {} });
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  let text = '';
  xvfb.stdio[3].on('data', (chunk) => (text += chunk));
  await waitFor('Xvfb', () => text.includes('\n'), 10_000);
  display = { name: `:${text.trim()}`, stop: () => xvfb.kill('SIGTERM') };
  return display;
}

async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

function processesWith(variable) {
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(variable)) return true;
    } catch {
      // Gone, or not ours to read.
    }
  }
  return false;
}

// A profile: HOME with its XDG folders, kept across runs of the program.
export function makeProfile() {
  const home = mkdtempSync(join(tmpdir(), 'velloma-e2e-'));
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, '.runtime'),
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  return { home, env, managed: join(home, 'Documents', 'Velloma', '文稿箱'),
    async remove() {
      // WebKit's helper processes outlive the program for a moment, writing.
      await waitFor('the helpers to end', () => !processesWith(`HOME=${home}`), patience);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// One run of the program in a WebDriver session, showing `page`: the
// editor's document, or the test page with its query
// ("automation.html?fixture=frame").
export class Run {
  static async start(profile, page = 'index.html') {
    const run = new Run(profile, page);
    await run.open();
    return run;
  }

  constructor(profile, page = 'index.html') {
    this.profile = profile;
    this.startPage = page;
    this.dir = mkdtempSync(join(tmpdir(), 'velloma-run-'));
  }

  async open() {
    const wrapper = join(this.dir, 'velloma.sh');
    writeFileSync(
      wrapper,
      `#!/bin/sh\n"${binary}" "$@" 2>>"${this.dir}/stderr" &\necho $! > "${this.dir}/pid"\nwait $!\necho $? > "${this.dir}/status"\n`,
    );
    chmodSync(wrapper, 0o755);
    this.port = await freePort();
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`, '--host=local'], {
      env: { PATH: process.env.PATH, DISPLAY: display.name, NO_AT_BRIDGE: '1', ...this.profile.env },
      stdio: 'ignore',
    });
    await waitFor('WebKitWebDriver', () => this.call('GET', '/status').then(() => true, () => false));
    const session = await this.call('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'velloma',
          'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] },
        },
      },
    });
    this.session = `/session/${session.sessionId}`;
    // The session starts with the view; loading the page explicitly waits
    // until its module scripts ran.
    await this.call('POST', `${this.session}/url`, { url: `velloma://localhost/${this.startPage}` });
    await waitFor('the page', () => this.script('return typeof globalThis.__velloma === "object"'));
  }

  async call(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(patience),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  // Runs `source` in the page as the body of an async function; its value
  // (or its failure, as {failed: text}) comes back.
  async page(source, ...args) {
    const script =
      'const done = arguments[arguments.length - 1];' +
      `(async (...args) => { ${source} })(...Array.from(arguments).slice(0, -1))` +
      '.then(done, (e) => done({ failed: String(e) }));';
    return this.call('POST', `${this.session}/execute/async`, { script, args });
  }

  // POSTs `body` to the test hook `name` from the page; its JSON answer.
  hook(name, body = '') {
    return this.page(
      `const r = await fetch('/automation/' + args[0], { method: 'POST', body: args[1] }); return r.json();`,
      name,
      body,
    );
  }

  // WebDriver input: a list of action sources, released afterwards.
  async actions(sources) {
    await this.call('POST', `${this.session}/actions`, { actions: sources });
    await this.call('DELETE', `${this.session}/actions`);
  }

  // Presses and releases the given keys (WebDriver key values) in turn.
  keys(...values) {
    const actions = values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
    return this.actions([{ type: 'key', id: 'keyboard', actions }]);
  }

  // Moves the mouse along viewport points with the primary button held.
  drag(points) {
    const [first, ...rest] = points.map(([x, y]) => ({ type: 'pointerMove', x: Math.round(x), y: Math.round(y), duration: 0 }));
    const actions = [first, { type: 'pointerDown', button: 0 }, ...rest, { type: 'pointerUp', button: 0 }];
    return this.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
  }

  // Clicks the primary button at a viewport point.
  click(x, y) {
    return this.actions([{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), duration: 0 },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    }]);
  }

  script(source, ...args) {
    return this.call('POST', `${this.session}/execute/sync`, { script: source, args });
  }

  pid() {
    return Number(readFileSync(join(this.dir, 'pid'), 'utf8'));
  }

  stderr() {
    return existsSync(join(this.dir, 'stderr')) ? readFileSync(join(this.dir, 'stderr'), 'utf8') : '';
  }

  // The program's exit status, once it has exited.
  async exited(ms = patience) {
    const file = join(this.dir, 'status');
    await waitFor('the program to exit', () => existsSync(file) && readFileSync(file, 'utf8').trim() !== '', ms);
    return Number(readFileSync(file, 'utf8'));
  }

  async stop() {
    try {
      if (existsSync(join(this.dir, 'pid')) && !existsSync(join(this.dir, 'status'))) process.kill(this.pid(), 'SIGKILL');
    } catch {
      // Already gone.
    }
    this.driver.kill('SIGTERM');
    await once(this.driver, 'exit').catch(() => undefined);
    // The wrapper writes a killed program's status a moment later, maybe
    // while the folder is being removed: removal then starts again.
    rmSync(this.dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}
