// The page preview of a 1 MB manuscript (several hundred pages) in the real
// program. Scrolling: the 95th percentile of the time from setting the
// stage's scroll position on a far page until that page's rows are drawn
// (in the page and painted), against the `word_pages` call alone for
// the same window, made from the page with the live job's token (what the
// page adds to the core's answer). Memory: the web process's resident size
// after scrolling through every page against its size on page 1 (it should
// stay flat: only a window of pages exists at a time).
//
//   node bench/preview.mjs BUILD_DIR [SAMPLES]
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const samples = Number(process.argv[3] ?? 40);
// The scroll has no goal: past the core's answer it is mostly the engine's
// frames that lay the rows out and paint them. Memory should stay flat.
const goals = { scroll: null, memory: 1.25 };
process.env.VELLOMA_BINARY = resolve(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

// About 1 MB of UTF-8: Chinese paragraphs with Latin words, headings and
// emphasis now and then.
function manuscript() {
  const lines = [];
  let bytes = 0;
  for (let i = 0; bytes < 1_000_000; i++) {
    const line =
      i % 40 === 0
        ? `## 第${i / 40 + 1}节 远行的人`
        : `第${i}段，他收拾行囊出了门，天色将明，路上行人稀少，**word ${i}** 在风里。远处传来几声鸡鸣，山间的雾气还没有散去，*石板路*湿漉漉的，映着灰白的天光。The cart rattled past the inn.`;
    lines.push(line);
    bytes += Buffer.byteLength(line) + 1;
  }
  return lines.join('\n') + '\n';
}

// The resident size of the run's web process, in KiB.
function webProcessKiB(run) {
  const group = run.driver.pid;
  let total = 0;
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const pgrp = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
      if (pgrp !== group || !name.startsWith('WebKitWebProces')) continue;
      const line = readFileSync(`/proc/${pid}/status`, 'latin1').split('\n').find((l) => l.startsWith('VmRSS:'));
      if (line) total += Number(line.split(/\s+/)[1]);
    } catch {
      // Gone meanwhile.
    }
  }
  return total;
}

async function check(run, source, ...args) {
  const answer = await run.page(source, ...args);
  if (answer && typeof answer === 'object' && 'failed' in answer) throw new Error(answer.failed);
  return answer;
}

// Waits in the page until the test holds.
const wait = `
  const wait = async (test) => {
    const end = performance.now() + 60000;
    while (!test()) {
      if (performance.now() > end) throw new Error('timed out waiting for ' + test);
      await new Promise((r) => setTimeout(r, 20));
    }
  };`;

// Opens the manuscript in the DOCX view, noting the token of each layout
// the page asks for (the reference calls need the live one).
const open = `
  ${wait}
  await wait(() => document.querySelector('.tree-row[data-tree-rel="book.md"]') && document.querySelector('.cm-content'));
  const original = window.fetch;
  window.fetch = (url, init) => {
    if (String(url).endsWith('/ipc/prepare_word')) globalThis.previewToken = JSON.parse(init.body).token;
    return original(url, init);
  };
  document.querySelector('.tree-row[data-tree-rel="book.md"]').click();
  await wait(() => document.querySelector('.tree-row.selected[data-tree-rel="book.md"]') && document.querySelector('.cm-content'));
  document.querySelector('[data-format="word"]').click();
  await wait(() => document.querySelector('.word-preview')?.dataset.ready === 'true');
  return Number(document.querySelector('.page-total').textContent.slice(2));`;

// One sample: a scroll to page `target` (0-based) until its rows are drawn,
// then the same window fetched directly.
const sample = `
  const [target] = args;
  const stage = document.querySelector('.word-stage');
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const tops = [...document.querySelectorAll('.paper-frame')].map((f) => parseFloat(f.style.top));
  const pitch = tops[1] - tops[0];
  await frame();
  const start = performance.now();
  stage.scrollTop = target * pitch;
  const drawn = '.paper-frame[data-page="' + (target + 1) + '"] .paper-line';
  while (!document.querySelector(drawn)) await new Promise((r) => setTimeout(r, 1));
  const inPage = performance.now() - start;
  // The frame that lays the rows out and paints them has ended once the
  // next one begins.
  await frame();
  await frame();
  const scrolled = performance.now() - start;
  const pages = [...document.querySelectorAll('.paper-frame')].map((f) => Number(f.dataset.page));
  const first = Math.min(...pages) - 1;
  const again = performance.now();
  const answer = await globalThis.__velloma.invoke('word_pages', { token: globalThis.previewToken, first, count: pages.length });
  const direct = performance.now() - again;
  if (answer.length !== pages.length) throw new Error('the direct call answered ' + answer.length + ' pages');
  return { scrolled, inPage, direct };`;

// Scrolls a stage's height at a time through `steps` steps from where it is,
// each until the page at the top has its rows.
const through = `
  const [steps] = args;
  const stage = document.querySelector('.word-stage');
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  for (let i = 0; i < steps; i++) {
    const end = stage.scrollHeight - stage.clientHeight;
    if (stage.scrollTop >= end) return true;
    stage.scrollTop = Math.min(end, stage.scrollTop + stage.clientHeight);
    await frame();
    const page = document.querySelector('.page-navigation input').value;
    while (!document.querySelector('.paper-frame[data-page="' + page + '"] .paper-line')) await new Promise((r) => setTimeout(r, 5));
  }
  return false;`;

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const settle = () => new Promise((r) => setTimeout(r, 1500));

const display = await startDisplay();
const profile = makeProfile();
mkdirSync(profile.managed, { recursive: true });
writeFileSync(join(profile.managed, 'book.md'), manuscript());
let scroll;
let memory;
try {
  const run = await Run.start(profile);
  try {
    const total = await check(run, open);
    if (total < 200) throw new Error(`only ${total} pages`);
    await settle();
    const firstPage = webProcessKiB(run);

    const scrolled = [];
    const inPage = [];
    const direct = [];
    let at = 0;
    for (let i = 0; i < samples; i++) {
      // A far page each time, so each scroll needs a new window.
      at = (at + 37 + ((i * 53) % 91)) % total;
      const result = await check(run, sample, at);
      scrolled.push(result.scrolled);
      inPage.push(result.inPage);
      direct.push(result.direct);
    }
    scroll = { measured: p95(scrolled), reference: p95(direct) };
    console.log(`preview scroll over ${total} pages: p95 ${scroll.measured.toFixed(1)} ms to drawn rows (median ${median(scrolled).toFixed(1)}; rows in the page p95 ${p95(inPage).toFixed(1)}, median ${median(inPage).toFixed(1)}), word_pages alone p95 ${scroll.reference.toFixed(1)} ms (median ${median(direct).toFixed(1)})`);

    await check(run, `document.querySelector('.word-stage').scrollTop = 0; return true;`);
    while (!(await check(run, through, 20)));
    await settle();
    memory = { measured: webProcessKiB(run), reference: firstPage };
    console.log(`preview memory: ${(memory.reference / 1024).toFixed(1)} MiB on page 1, ${(memory.measured / 1024).toFixed(1)} MiB after every page`);
  } finally {
    await run.stop();
  }
} finally {
  await profile.remove();
  display.stop();
}

for (const [name, figure, label, unit, scale] of [
  ['scroll', scroll, 'preview scroll to drawn rows / word_pages alone (p95)', 'ms', 1],
  ['memory', memory, 'preview web process memory after every page / on page 1', 'MiB', 1 / 1024],
]) {
  const value = figure.measured / figure.reference;
  const shown = (v) => `${(v * scale).toFixed(1)} ${unit}`;
  const goal = goals[name];
  const verdict = goal === null ? 'no goal' : `goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'}`;
  console.log(`ratio ${label}: ${value.toFixed(2)} (${shown(figure.measured)} / ${shown(figure.reference)}; ${verdict})`);
}
