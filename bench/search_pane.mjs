// The library search pane in the real view, over a library of 2,000
// chapters: the time from the end of the pane's 180 ms debounce to its first
// page of hits drawn (150 rows loaded, or every hit when there are fewer,
// and the frame after them painted), against the same `find_in_library`
// call made directly through the page's `invokeCommand` in the same view.
// The ratio is what the pane adds to the core's search: saving the open
// manuscript, the reply's decoding, the render of the windowed list, the
// editor's highlight and the paint. Two terms: a rare phrase (in 3
// chapters) and a common single character (tens of thousands of matches).
// Pane and direct calls take turns; the first search of each term, which
// brings the core's index up to date, is not counted.
//
//   node bench/search_pane.mjs BUILD_DIR [SAMPLES]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const samples = Number(process.argv[3] ?? 20);
process.env.VELLOMA_BINARY = resolve(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

const chapters = 2000;
const rare = '青铜门环';
const common = '的';
const terms = { 'rare phrase': rare, 'common character': common };

function library() {
  const profile = makeProfile();
  mkdirSync(profile.managed, { recursive: true });
  const sentences = [
    '他收拾行囊出了门，天色将明，远处的山影还是灰的。',
    '她把信折好放进抽屉里，听见楼下的车声渐渐远了。',
    'The wind came down the valley and the old mill turned again.',
    '雨落在青石板上，巷子尽头的灯一盏一盏亮起来。',
    '他们在渡口等了很久，船家说今天的水太急。',
  ];
  for (let i = 1; i <= chapters; i++) {
    const lines = [`# 第${i}章`, ''];
    for (let p = 0; p < 12; p++) lines.push(sentences[(i + p) % sentences.length].repeat(2), '');
    if (i % 600 === 0) lines.push(`门上挂着一对${rare}，已经生了锈。`);
    mkdirSync(join(profile.managed, `卷${Math.ceil(i / 100)}`), { recursive: true });
    writeFileSync(join(profile.managed, `卷${Math.ceil(i / 100)}`, `第${i}章.md`), `${lines.join('\n')}\n`);
  }
  return profile;
}

// Opens the pane once the welcome letter is open and installs the probe:
// the moment the pane's 180 ms timer fires is recorded before its callback
// runs. Answers false while the page is not ready (the caller asks again).
const prepare = `
  const wait = async (test) => { for (let i = 0; i < 100 && !test(); i++) await new Promise((r) => setTimeout(r, 20)); };
  await wait(() => document.querySelector('.cm-content') && document.querySelector('.tree-row'));
  if (!document.querySelector('.cm-content')) return false;
  if (!globalThis.debounceEnds) {
    globalThis.debounceEnds = [];
    const original = window.setTimeout;
    window.setTimeout = (callback, ms, ...rest) =>
      original(ms === 180 && typeof callback === 'function'
        ? (...a) => { debounceEnds.push(performance.now()); callback(...a); }
        : callback, ms, ...rest);
  }
  return true;`;

// One search typed into the pane's field: from the debounce's end to the
// frame after the expected number of rows was loaded.
const paneSearch = `
  const [term, expected] = args;
  const pane = document.querySelector('.search-pane');
  const input = pane.querySelector('input');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const type = (text) => { setValue.call(input, text); input.dispatchEvent(new Event('input', { bubbles: true })); };
  type('');
  await new Promise((r) => setTimeout(r, 50));
  const ended = debounceEnds.length;
  const shown = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (pane.dataset.loaded !== String(expected)) return;
      observer.disconnect();
      // A task queued from the frame's callback runs once the frame is painted.
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now())));
    });
    observer.observe(pane, { attributes: true, attributeFilter: ['data-loaded'] });
  });
  type(term);
  const end = await shown;
  if (debounceEnds.length !== ended + 1) throw new Error('expected one debounce, saw ' + (debounceEnds.length - ended));
  return end - debounceEnds[ended];`;

const directSearch = `
  const [term] = args;
  const start = performance.now();
  const reply = await globalThis.__velloma.invoke('find_in_library', { at: { root: 'managed', rel: '' }, query: term, offset: 0 });
  return { ms: performance.now() - start, total: reply.total, hits: reply.hits.length };`;

async function inPage(run, source, ...args) {
  const answer = await run.page(source, ...args);
  if (answer && typeof answer === 'object' && 'failed' in answer) throw new Error(answer.failed);
  return answer;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const display = await startDisplay();
const profile = library();
const results = {};
try {
  const run = await Run.start(profile);
  try {
    let ready = false;
    for (let i = 0; i < 60 && !ready; i++) ready = await inPage(run, prepare);
    if (!ready) throw new Error('the workbench did not start');
    await run.hook('menu', 'search');
    await inPage(run, `for (let i = 0; i < 100 && !document.querySelector('.search-pane input'); i++) await new Promise((r) => setTimeout(r, 20)); return true;`);
    for (const [name, term] of Object.entries(terms)) {
      // The first search brings the core's index up to date; not counted.
      const first = await inPage(run, directSearch, term);
      const expected = first.hits;
      await inPage(run, paneSearch, term, expected);
      const pane = [];
      const direct = [];
      for (let i = 0; i < samples; i++) {
        pane.push(await inPage(run, paneSearch, term, expected));
        direct.push((await inPage(run, directSearch, term)).ms);
      }
      results[name] = { pane: median(pane), direct: median(direct), total: first.total, hits: expected };
      console.log(`${name} "${term}": ${first.total} matches, ${expected} rows; pane median ${median(pane).toFixed(1)} ms, direct call median ${median(direct).toFixed(1)} ms`);
    }
  } finally {
    await run.stop();
  }
} finally {
  await profile.remove();
  display.stop();
}
for (const [name, { pane, direct }] of Object.entries(results)) {
  console.log(`ratio search pane/direct find_in_library, ${chapters} chapters, ${name}: ${(pane / direct).toFixed(2)} (${pane.toFixed(1)} ms / ${direct.toFixed(1)} ms; no goal)`);
}
