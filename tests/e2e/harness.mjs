// The end-to-end harness: the real program under Xvfb, driven through
// WebKitWebDriver with plain WebDriver calls on 127.0.0.1. Each run of the
// program gets its own HOME and XDG folders; a small wrapper records the
// program's process id, its standard error and its exit status.
//
// A run owns one process group: WebKitWebDriver, the wrapper it starts, the
// program and WebKit's helper processes. Every one of them holds the write
// end of the driver's standard output, so its end of file means that all of
// them have exited; only then are the run's folder and the profile removed,
// since nothing is left that could still write into them (`Run.stop`).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const binary = resolve(process.env.VELLOMA_BINARY ?? 'build-e2e/velloma');
const patience = 20_000;

export async function waitFor(what, test, ms = patience) {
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

// Members of a process group that have not exited (a zombie has: it holds
// no files and writes nothing).
function membersOf(group) {
  const members = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(pgrp) === group && state !== 'Z') members.push(`${pid} ${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))}`);
    } catch {
      // Gone meanwhile.
    }
  }
  return members;
}

// Groups of runs not yet stopped, ended when this process ends however it
// ends: a run's group is not this process's, so no terminal signal reaches it.
const liveGroups = new Set();
function kill(pid) {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // Already gone.
  }
}
const killGroup = (group) => kill(-group);
process.on('exit', () => liveGroups.forEach(killGroup));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    liveGroups.forEach(killGroup);
    process.kill(process.pid, signal);
  });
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
  // Only the processes of its runs write into a profile.
  const runs = new Set();
  return { home, env, runs, managed: join(home, 'Documents', 'Velloma', '文稿箱'),
    async remove() {
      await Promise.all([...runs].map((run) => run.stop()));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// A profile whose managed folder holds these manuscripts (beside the
// welcome letter, which the program writes at its first start).
export function profileWith(files) {
  const profile = makeProfile();
  for (const [rel, text] of Object.entries(files)) {
    mkdirSync(dirname(join(profile.managed, rel)), { recursive: true });
    writeFileSync(join(profile.managed, rel), text);
  }
  return profile;
}

// One run of the program in a WebDriver session, showing `page`: the
// editor's document, which the program loads itself, or the test page with
// its query ("automation.html?fixture=frame").
const ownPage = 'index.html';
export class Run {
  static async start(profile, page = 'index.html') {
    const run = new Run(profile, page);
    await run.open().catch(async (failure) => {
      await run.stop().catch(() => undefined);
      throw failure;
    });
    return run;
  }

  constructor(profile, page = 'index.html') {
    this.profile = profile;
    this.startPage = page;
    this.dir = mkdtempSync(join(tmpdir(), 'velloma-run-'));
    profile.runs.add(this);
  }

  async open() {
    const wrapper = join(this.dir, 'velloma.sh');
    writeFileSync(
      wrapper,
      `#!/bin/sh\n"${binary}" "$@" 2>>"${this.dir}/stderr" &\necho $! > "${this.dir}/pid"\nwait $!\necho $? > "${this.dir}/status"\n`,
    );
    chmodSync(wrapper, 0o755);
    this.port = await freePort();
    // A group of its own (detached), and a standard output that the wrapper,
    // the program and WebKit's helpers inherit from the driver.
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`, '--host=local'], {
      env: { PATH: process.env.PATH, DISPLAY: display.name, NO_AT_BRIDGE: '1', ...this.profile.env },
      stdio: ['ignore', 'pipe', 'ignore'],
      detached: true,
    });
    this.ended = Promise.all([once(this.driver, 'exit'), once(this.driver.stdout.resume(), 'close')]);
    // A driver that did not start fails `stop`, not the process.
    this.ended.catch(() => undefined);
    if (this.driver.pid !== undefined) liveGroups.add(this.driver.pid);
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
    // The program loads the editor's document itself at start. Loading it
    // again would replace a page whose welcome step may already have made
    // its calls on a busy machine, and the log would hold both pages' calls:
    // the journey takes the program's own page. The test page is loaded.
    if (this.startPage !== ownPage) {
      await this.call('POST', `${this.session}/url`, { url: `velloma://localhost/${this.startPage}` });
    }
    await this.scriptsRan();
  }

  // Waits until the page's module scripts ran. A script call that fails
  // before the view has the page's document is "not yet"; a lost session is
  // not, and a time-out names the last failure.
  async scriptsRan() {
    let failure = '';
    const notYet = (error) => {
      if (error.webdriver === undefined || error.webdriver === 'invalid session id') throw error;
      failure = `; the last script call failed: ${error.message}`;
      return false;
    };
    const end = Date.now() + patience;
    while (!(await this.script('return typeof globalThis.__velloma === "object"').catch(notYet))) {
      if (Date.now() > end) throw new Error(`timed out waiting for the page${failure}`);
      await sleep(50);
    }
  }

  async call(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(patience),
    });
    const answer = await response.json();
    if (!response.ok) {
      const failure = new Error(`${method} ${path}: ${JSON.stringify(answer.value)}${this.lost(answer.value)}`);
      // The WebDriver error code, such as "javascript error".
      failure.webdriver = answer.value?.error;
      throw failure;
    }
    return answer.value;
  }

  // For a session the driver lost: whether the program itself ended, and
  // how, with the end of what it wrote.
  lost(value) {
    if (value?.error !== 'invalid session id') return '';
    const file = join(this.dir, 'status');
    const status = existsSync(file) ? readFileSync(file, 'utf8').trim() : '';
    return `; the program ${status ? `exited with ${status}` : 'still runs'}; its last words: ${this.stderr().slice(-2000)}`;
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

  // Ends the run and removes its folder; the profile stays. A program still
  // running is killed, as a crash would end it; WebKit's helpers then end on
  // their own, writing out local storage as they go, and the wrapper records
  // the status. The driver is killed. The folder goes once every process of
  // the group has exited; a group that does not drain in time is killed
  // whole, and the stop fails. A run whose program never started is ended
  // with its whole group at once.
  stop() {
    this.stopped ??= this.end();
    return this.stopped;
  }

  async end() {
    const group = this.driver?.pid;
    let late = [];
    if (group !== undefined) {
      const program = existsSync(join(this.dir, 'pid')) ? this.pid() : 0;
      if (program > 0) {
        if (!existsSync(join(this.dir, 'status'))) kill(program);
        this.driver.kill('SIGKILL');
        const drained = await Promise.race([this.ended.then(() => true), sleep(patience, false, { ref: false })]);
        if (!drained) late = membersOf(group);
      }
      killGroup(group);
      await this.ended;
      // A process may have closed its output a moment before it is gone.
      await waitFor('the processes of the run to exit', () => membersOf(group).length === 0);
      liveGroups.delete(group);
    } else {
      // The driver did not start; that failure is Run.start's to report.
      await this.ended?.catch(() => undefined);
    }
    rmSync(this.dir, { recursive: true, force: true });
    this.profile.runs.delete(this);
    if (late.length > 0) throw new Error(`processes of the run did not end after the program: ${late.join(', ')}`);
  }
}
