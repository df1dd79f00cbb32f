// The manuscript list's filter in the real view: the 95th percentile of the
// time from a filter keystroke to the redrawn card list in a folder of
// 10,000 manuscripts, against the same in a folder of 100. Each step types
// or deletes one character of the filter (an input event, as the keyboard
// gives) and waits two frames, so its time covers the workbench's render,
// the list's filtering and the paint. The managed folder holds the
// manuscripts, so the library tree beside the list has a row for each.
//
//   node bench/workbench_filter.mjs BUILD_DIR [ROUNDS]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const rounds = Number(process.argv[3] ?? 2);
const goal = 2;
process.env.VELLOMA_BINARY = resolve(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

// The filters typed in turn: one character more or less each step, matching
// from every manuscript down to a few.
const typed = ['', '1', '12', '123', '12', '1', '', '章', '章5', '章55', '章5', '章', '第', '第9', '第', ''];
const steps = 120;

// Opens the list view once the welcome letter is open; answers the number
// of manuscripts listed, or 0 while the page is not ready (the caller asks
// again: a script's time in the page is bounded).
const prepare = `
  const wait = async (test) => { for (let i = 0; i < 100 && !test(); i++) await new Promise((r) => setTimeout(r, 20)); };
  await wait(() => document.querySelector('.cm-content') && document.querySelector('.segments'));
  if (!document.querySelector('.segments')) return 0;
  [...document.querySelectorAll('.segments button')].find((b) => b.textContent === '文稿').click();
  await wait(() => document.querySelector('.filter input') && document.querySelector('.doc-card'));
  const heading = document.querySelector('.list-context > :last-child');
  return heading ? Number(heading.textContent) : 0;`;

// Steps \`first\` to \`last\`: each sets the next filter and waits two frames;
// also the part spent in the script itself (the render), synchronously.
const measure = `
  const [typed, first, last] = args;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const input = document.querySelector('.filter input');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  await frame();
  await frame();
  const times = [];
  const renders = [];
  for (let i = first; i <= last; i++) {
    const text = typed[i % typed.length];
    const start = performance.now();
    setValue.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    renders.push(performance.now() - start);
    await frame();
    await frame();
    times.push(performance.now() - start);
    if (input.value !== text) throw new Error('the filter did not take ' + text);
  }
  return { times, renders };`;

const slice = 20;

async function keystrokes(run, size) {
  let listed = 0;
  for (let i = 0; i < 60 && listed === 0; i++) {
    const answer = await run.page(prepare);
    if (answer?.failed) throw new Error(answer.failed);
    listed = answer;
  }
  if (listed < size) throw new Error(`the list shows ${listed} of ${size}`);
  const all = { times: [], renders: [] };
  for (let first = 1; first <= steps; first += slice) {
    const part = await run.page(measure, typed, first, Math.min(steps, first + slice - 1));
    if (part.failed) throw new Error(part.failed);
    all.times.push(...part.times);
    all.renders.push(...part.renders);
  }
  return all;
}

function library(size) {
  const profile = makeProfile();
  mkdirSync(profile.managed, { recursive: true });
  for (let i = 1; i <= size; i++) writeFileSync(join(profile.managed, `章${i}.md`), `# 第${i}章\n\n他收拾行囊出了门。\n`);
  return profile;
}

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const display = await startDisplay();
const sizes = { large: 10_000, small: 100 };
const samples = { large: [], small: [] };
try {
  for (let round = 0; round < rounds; round++) {
    for (const name of ['small', 'large']) {
      const profile = library(sizes[name]);
      try {
        const run = await Run.start(profile);
        try {
          const result = await keystrokes(run, sizes[name]);
          samples[name].push(...result.times);
          console.log(`${name} folder (${sizes[name]} manuscripts) round ${round + 1}: p95 ${p95(result.times).toFixed(1)} ms per keystroke, median ${median(result.times).toFixed(1)} ms, render median ${median(result.renders).toFixed(1)} ms`);
        } finally {
          await run.stop();
        }
      } finally {
        await profile.remove();
      }
    }
  }
} finally {
  display.stop();
}
const measured = p95(samples.large);
const reference = p95(samples.small);
const value = measured / reference;
console.log(`ratio workbench filter 10000/100 manuscripts: ${value.toFixed(2)} (${measured.toFixed(1)} ms / ${reference.toFixed(1)} ms; goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'})`);
