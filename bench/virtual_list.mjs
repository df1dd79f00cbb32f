// The windowed list in the real view: the 95th percentile of frame times
// while scrolling through a list of 100,000 rows of 60 px in 300 steps,
// against the same list of 100 rows scrolled in as many steps; and the most
// rows mounted at once. Each step jumps to rows that were not mounted and
// waits two frames, so its time covers the scroll, the list's render and
// the paint. The program must be built with the test page.
//
//   node bench/virtual_list.mjs BUILD_DIR [ROUNDS]
import { resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const rounds = Number(process.argv[3] ?? 3);
const goal = 1.2;
process.env.VELLOMA_BINARY = resolve(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

// Steps `first` to `last` of `steps`; the script's time in the page is
// bounded, so the scroll runs in slices.
const scroll = `
  const [first, last, steps] = args;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  for (let i = 0; i < 200 && !document.querySelector('.context-row'); i++) await new Promise((r) => setTimeout(r, 20));
  const list = document.querySelector('.context-list');
  await frame();
  await frame();
  const range = list.scrollHeight - list.clientHeight;
  // Every step lands on rows none of which were mounted: the long list is
  // crossed from top to bottom, the short one wraps around.
  const jump = Math.max(range / steps, 31 * 60);
  const times = [];
  let most = 0;
  for (let i = first; i <= last; i++) {
    const start = performance.now();
    list.scrollTop = (i * jump) % (range + 1);
    await frame();
    await frame();
    times.push(performance.now() - start);
    most = Math.max(most, list.querySelectorAll('.context-row').length);
  }
  return { times, most, rows: list.scrollHeight / 60 };`;

const steps = 300;
const slice = 50;

async function scrollThrough(run) {
  const all = { times: [], most: 0, rows: 0 };
  for (let first = 1; first <= steps; first += slice) {
    const part = await run.page(scroll, first, Math.min(steps, first + slice - 1), steps);
    if (part.failed) throw new Error(part.failed);
    all.times.push(...part.times);
    all.most = Math.max(all.most, part.most);
    all.rows = part.rows;
  }
  return all;
}

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const display = await startDisplay();
const profile = makeProfile();
const sizes = { large: 100_000, small: 100 };
const samples = { large: [], small: [] };
let most = 0;
try {
  const run = await Run.start(profile, `automation.html?fixture=list&rows=${sizes.small}`);
  try {
    for (let round = 0; round < rounds; round++) {
      for (const name of ['small', 'large']) {
        await run.call('POST', `${run.session}/url`, { url: `velloma://localhost/automation.html?fixture=list&rows=${sizes[name]}` });
        const result = await scrollThrough(run);
        if (result.rows !== sizes[name]) throw new Error(`the list did not load: ${JSON.stringify(result).slice(0, 200)}`);
        samples[name].push(...result.times);
        most = Math.max(most, result.most);
        console.log(`${name} list (${sizes[name]} rows) round ${round + 1}: p95 ${p95(result.times).toFixed(1)} ms per step, median ${median(result.times).toFixed(1)} ms, at most ${result.most} rows mounted`);
      }
    }
  } finally {
    await run.stop();
  }
} finally {
  await profile.remove();
  display.stop();
}
const measured = p95(samples.large);
const reference = p95(samples.small);
const value = measured / reference;
console.log(`most rows mounted at once: ${most}`);
console.log(`ratio virtual-list scroll 100000/100 rows: ${value.toFixed(2)} (${measured.toFixed(1)} ms / ${reference.toFixed(1)} ms; goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'})`);
