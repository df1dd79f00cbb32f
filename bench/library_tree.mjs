// The library tree in the real view, on the test page's "tree" fixture:
// 10,000 manuscripts in 300 folders, all expanded, against a bare React list
// of as many plain buttons in the same place. Figures: the first render, a
// toggle of the top folder (collapse and expand; the bare list drops and
// restores as many rows), and the 95th percentile of frame times while
// scrolling the sidebar through it; each measured to the second frame after
// the change, so it covers React's work, layout and paint. And the 95th
// percentile of the pointer-move handler during a drag over the tree,
// against a handler that does only the engine's hit test over the same
// tree (which grows with the number of rows in the engine itself). The
// program must be built with the test page.
//
//   node bench/library_tree.mjs BUILD_DIR [ROUNDS]
import { resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const rounds = Number(process.argv[3] ?? 3);
const goal = 2;
process.env.VELLOMA_BINARY = resolve(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

const frames = `const frame = () => new Promise((r) => requestAnimationFrame(r));
  const frames = async () => { await frame(); await frame(); };
  for (let i = 0; i < 200 && !globalThis.__bench; i++) await new Promise((r) => setTimeout(r, 20));
  await frames();`;

// One change (the first render or a toggle) to its second frame, and the
// rows there are then.
const timed = `${frames}
  const start = performance.now();
  globalThis.__bench[args[0]]();
  await frames();
  return { ms: performance.now() - start, rows: document.querySelectorAll('[role=treeitem], [role=tree] > button').length };`;

// Steps `first` to `last` of `steps` through the sidebar, two frames each.
const scroll = `${frames}
  const [first, last, steps] = args;
  const tree = document.querySelector('[role=tree]');
  const range = tree.scrollHeight - tree.clientHeight;
  const times = [];
  for (let i = first; i <= last; i++) {
    const start = performance.now();
    tree.scrollTop = (i * range) / steps;
    await frames();
    times.push(performance.now() - start);
  }
  return times;`;

// A drag over the rows in view, one move a frame; the time each move takes
// to dispatch. The drag starts on the first manuscript row; the reference
// moves over the same tree with a listener that does only the engine's hit
// test.
const drag = `${frames}
  globalThis.__bench.show();
  await frames();
  const area = document.querySelector('[role=tree]').getBoundingClientRect();
  const x = area.left + 40;
  let stop = () => undefined;
  if (args[0] === 'drag') {
    const from = document.querySelector('[data-folder=false]');
    const box = from.getBoundingClientRect();
    from.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: x, clientY: box.top + 10 }));
    stop = () => window.dispatchEvent(new PointerEvent('pointercancel', { bubbles: true }));
  } else {
    const bare = (event) => document.elementFromPoint(event.clientX, event.clientY);
    window.addEventListener('pointermove', bare);
    stop = () => window.removeEventListener('pointermove', bare);
  }
  const times = [];
  for (let i = 0; i < 60; i++) {
    const y = area.top + 5 + ((i * 7) % Math.max(10, Math.min(area.height, 700) - 10));
    const move = new PointerEvent('pointermove', { bubbles: true, clientX: x, clientY: y });
    const start = performance.now();
    window.dispatchEvent(move);
    times.push(performance.now() - start);
    await frame();
  }
  stop();
  return times;`;

const steps = 300;
const slice = 50;

async function load(run, query) {
  await run.call('POST', `${run.session}/url`, { url: `velloma://localhost/automation.html?fixture=tree&${query}` });
}

async function scrollThrough(run) {
  const times = [];
  for (let first = 1; first <= steps; first += slice) {
    const part = await run.page(scroll, first, Math.min(steps, first + slice - 1), steps);
    if (part.failed) throw new Error(part.failed);
    times.push(...part);
  }
  return times;
}

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const check = (value) => {
  if (value?.failed) throw new Error(value.failed);
  return value;
};

const kinds = { tree: 'kind=tree', buttons: 'kind=buttons' };
const samples = { first: { tree: [], buttons: [] }, collapse: { tree: [], buttons: [] }, expand: { tree: [], buttons: [] },
  scroll: { tree: [], buttons: [] }, move: { drag: [], bare: [] } };

const display = await startDisplay();
const profile = makeProfile();
try {
  const run = await Run.start(profile, 'automation.html?fixture=tree&manuscripts=100&folders=3');
  try {
    for (let round = 0; round < rounds; round++) {
      for (const [name, query] of Object.entries(kinds)) {
        await load(run, query);
        const first = check(await run.page(timed, 'show'));
        const collapse = check(await run.page(timed, 'toggle'));
        const expand = check(await run.page(timed, 'toggle'));
        if (first.rows !== 10_301 || collapse.rows !== 2 || expand.rows !== 10_301) {
          throw new Error(`unexpected rows: ${first.rows}, ${collapse.rows}, ${expand.rows}`);
        }
        const once = { first: first.ms, collapse: collapse.ms, expand: expand.ms };
        samples.first[name].push(once.first);
        samples.collapse[name].push(once.collapse);
        samples.expand[name].push(once.expand);
        const times = await scrollThrough(run);
        samples.scroll[name].push(...times);
        console.log(`${name} round ${round + 1}: first render ${once.first.toFixed(1)} ms, collapse ${once.collapse.toFixed(1)} ms, ` +
          `expand ${once.expand.toFixed(1)} ms, scroll p95 ${p95(times).toFixed(1)} ms (median ${median(times).toFixed(1)} ms)`);
      }
      for (const name of ['drag', 'bare']) {
        await load(run, kinds.tree);
        const times = check(await run.page(drag, name));
        samples.move[name].push(...times);
        console.log(`${name} pointer moves round ${round + 1}: p95 ${p95(times).toFixed(1)} ms (median ${median(times).toFixed(1)} ms)`);
      }
    }
  } finally {
    await run.stop();
  }
} finally {
  await profile.remove();
  display.stop();
}

function report(label, measured, reference, what) {
  const value = measured / reference;
  console.log(`ratio ${label}: ${value.toFixed(2)} (${measured.toFixed(1)} ms / ${reference.toFixed(1)} ms ${what}; goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'})`);
}
for (const figure of ['first', 'collapse', 'expand']) {
  report(`library-tree ${figure} 10000 vs bare buttons`, median(samples[figure].tree), median(samples[figure].buttons), 'medians');
}
report('library-tree scroll p95 10000 vs bare buttons', p95(samples.scroll.tree), p95(samples.scroll.buttons), 'p95');
report('library-tree drag pointer move p95 vs the engine hit test alone', p95(samples.move.drag), p95(samples.move.bare), 'p95');
