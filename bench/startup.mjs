// Start-up and memory of the editor against the bare engine: the same GTK
// window and WebKitGTK view showing an empty page (bare-window). For each
// program: the time from launch until the page's first script has run (the
// editor: its first command call), and then, once settled, the resident
// memory of the program and every process it started. In the editor's own
// launch also the time until the welcome letter is editable (the first
// `appearance` call after its typesetting was read: the page made its
// editor and shows it open) against its time to the first script. Runs
// under its own Xvfb, a fresh HOME per launch, the two programs alternating.
//
//   node bench/startup.mjs BUILD_DIR [RUNS]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const build = resolve(process.argv[2] ?? 'build-bench');
const runs = Number(process.argv[3] ?? 5);
const settle = 1500;
const goals = { startup: 1.5, rss: 1.25 };

function children() {
  const parent = new Map();
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  return parent;
}

function tree(root) {
  const parent = children();
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of parent) if (ppid === out[i]) out.push(pid);
  return out;
}

function rssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const line = readFileSync(`/proc/${pid}/status`, 'latin1').split('\n').find((l) => l.startsWith('VmRSS:'));
      if (line) total += Number(line.split(/\s+/)[1]);
    } catch {
      // Gone meanwhile.
    }
  }
  return total;
}

async function launch(program, args, welcome, display) {
  const home = mkdtempSync(join(tmpdir(), 'velloma-bench-'));
  const env = {
    PATH: process.env.PATH, DISPLAY: display, NO_AT_BRIDGE: '1', HOME: home,
    XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'),
  };
  const started = performance.now();
  const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let text = '';
  let editable = null;
  child.stderr.on('data', (chunk) => {
    text += chunk;
    if (editable !== null || !welcome) return;
    // Whole lines only: a chunk may end inside one.
    let typesetRead = false;
    for (const line of text.split('\n').slice(0, -1)) {
      if (line.startsWith('done read_typesetting')) typesetRead = true;
      else if (typesetRead && line.startsWith('call appearance')) {
        editable = performance.now() - started;
        return;
      }
    }
  });
  const ran = await new Promise((done, failed) => {
    const timer = setTimeout(() => failed(new Error(`${program} gave no sign of its page`)), 30_000);
    const look = () => {
      if (!text.includes('page-script-ran')) return;
      clearTimeout(timer);
      child.stderr.off('data', look);
      done(performance.now() - started);
    };
    child.stderr.on('data', look);
  });
  await sleep(settle);
  for (let i = 0; welcome && editable === null && i < 200; i++) await sleep(50);
  if (welcome && editable === null) throw new Error('the welcome letter never became editable');
  const pids = tree(child.pid);
  const rss = rssKiB(pids);
  for (const pid of pids.reverse()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
  // The folder is removed once nothing of the program can still write into it.
  for (let i = 0; !pids.every(ended); i++) {
    if (i === 400) throw new Error(`${program} outlived SIGKILL for 10 s`);
    await sleep(25);
  }
  rmSync(home, { recursive: true, force: true });
  return { ms: ran, rss, editable };
}

// Gone, or a zombie waiting for its parent: either way it holds no files.
function ended(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ').at(-1).startsWith('Z');
  } catch {
    return true;
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function ratio(title, measured, reference, unit, goal) {
  const value = measured / reference;
  const verdict = goal === null ? 'no goal' : `goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'}`;
  console.log(`ratio ${title}: ${value.toFixed(2)} (${measured.toFixed(1)} ${unit} / ${reference.toFixed(1)} ${unit}; ${verdict})`);
}

const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {
  stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
});
const display = await new Promise((done) => {
  let text = '';
  xvfb.stdio[3].on('data', (chunk) => {
    text += chunk;
    if (text.includes('\n')) done(`:${text.trim()}`);
  });
});

// The editor's launch also waits for its welcome letter.
const programs = {
  velloma: [join(build, 'velloma'), ['--report-start'], true],
  bare: [join(build, 'bare-window'), [], false],
};
const results = { velloma: [], bare: [] };
try {
  for (let i = 0; i < runs; i++) {
    for (const name of Object.keys(programs)) {
      const r = await launch(...programs[name], display);
      results[name].push(r);
      const letter = r.editable === null ? '' : `, ${r.editable.toFixed(0)} ms to an editable welcome letter`;
      console.log(`${name} run ${i + 1}: ${r.ms.toFixed(0)} ms to the first page script${letter}, ${(r.rss / 1024).toFixed(0)} MiB resident`);
    }
  }
} finally {
  xvfb.kill('SIGTERM');
}
const ms = (name) => median(results[name].map((r) => r.ms));
const mib = (name) => median(results[name].map((r) => r.rss)) / 1024;
ratio('startup velloma/bare', ms('velloma'), ms('bare'), 'ms', goals.startup);
ratio('rss velloma/bare', mib('velloma'), mib('bare'), 'MiB', goals.rss);
ratio('welcome letter editable/first page script', median(results.velloma.map((r) => r.editable)), ms('velloma'), 'ms', null);
