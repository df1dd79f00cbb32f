// The book map in the real program: a book of 300 chapters with 20
// headings each (6,301 boxes laid out, every heading shown) against a map
// of 50 boxes.
//
// - First show: from choosing the "Book map" tab until the stored map is
//   loaded, laid out and drawn, and two frames have passed.
// - Scrolling: the 95th percentile of the time from one scroll step of the
//   viewport (150 px) to the second frame after it, which covers the redraw
//   of the boxes near the view.
// - Export (informative): the SVG export, from the message to the export
//   worker until the page sends the text to the core (the save dialog is
//   cancelled), against `JSON.stringify` of the same tree in the page.
//
//   node bench/atlas_map.mjs BUILD_DIR [ROUNDS]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const rounds = Number(process.argv[3] ?? 2);
const goals = { show: 4, scroll: 2 };
process.env.VELLOMA_BINARY = resolve(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

const shows = 8;
const steps = 150;
// Scroll steps per call into the page, which must answer within the
// harness's patience even on a slow machine.
const stepsPerCall = 15;
const exports = 5;

// Chapters of `headings` headings each, every one a leaf directly under its
// manuscript ("第k节" is a chapter title, which no level-1 heading holds).
// The manuscripts lie in the root itself: deeper branches start folded.
function book(chapters, headings) {
  const profile = makeProfile();
  const folder = profile.managed;
  mkdirSync(folder, { recursive: true });
  for (let i = 1; i <= chapters; i++) {
    const parts = [`远行之书 ${i}`, ''];
    for (let k = 1; k <= headings; k++) parts.push(`## 第${k}节 渡口与长桥`, '', '他收拾行囊出了门。', '');
    writeFileSync(join(folder, `${String(i).padStart(3, '0')}.md`), parts.join('\n'));
  }
  return profile;
}

// The page's helpers, shared by the phases below (each is one call into the
// page, kept short).
const helpers = `
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const wait = async (test) => {
    const end = performance.now() + 15000;
    while (!test()) {
      if (performance.now() > end) throw new Error('timed out');
      await new Promise((r) => setTimeout(r, 0));
    }
  };
  const tabs = () => [...document.querySelectorAll('.atlas-tabs button')];
  const loaded = () => document.querySelector('.map-status')?.textContent === '调整已保存到作品文件夹' &&
    document.querySelector('[data-branch]');`;

const openOutline = `${helpers}
  await wait(() => document.querySelector('.cm-content') && document.querySelector('.places'));
  document.querySelector('.places button[aria-label="全书大纲"]').click();
  await wait(() => document.querySelector('.book-outline-row'));
  return true;`;

// One first show of the book map, then back to the outline list.
const showMap = `${helpers}
  const [last] = args;
  await frame();
  const start = performance.now();
  tabs()[1].click();
  await wait(loaded);
  await frame();
  await frame();
  const time = performance.now() - start;
  const boxes = document.querySelectorAll('[data-branch]').length;
  if (!last) {
    tabs()[0].click();
    await wait(() => document.querySelector('.book-outline-row'));
  }
  return { time, boxes };`;

// A run of scroll steps, up and down the whole map; answers where it
// stopped, so that the next run goes on from there.
const scrollMap = `${helpers}
  const [steps, from, downwards] = args;
  const viewport = document.querySelector('.map-viewport');
  const range = viewport.scrollHeight - viewport.clientHeight;
  const times = [];
  let top = from;
  let down = downwards;
  await frame();
  for (let i = 0; i < steps; i++) {
    if (down && top + 150 > range) down = false;
    if (!down && top - 150 < 0) down = true;
    top += down ? 150 : -150;
    const start = performance.now();
    viewport.scrollTop = top;
    await frame();
    await frame();
    times.push(performance.now() - start);
  }
  return { times, range, top, down };`;

// The export's two ends: the message to its worker and the text's road to
// the core; then JSON.stringify of the tree the worker was sent.
const exportMap = `${helpers}
  const [exports] = args;
  const posted = [];
  const sent = [];
  let tree = null;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    tree = message.root;
    posted.push(performance.now());
    return post.call(this, message, ...rest);
  };
  const fetch = window.fetch;
  window.fetch = (url, init) => {
    if (String(url).endsWith('/ipc/export_diagram')) sent.push(performance.now());
    return fetch(url, init);
  };
  const button = [...document.querySelectorAll('.map-toolbar button')].find((b) => b.textContent.includes('导出导图'));
  try {
    for (let i = 0; i < exports; i++) {
      button.click();
      await wait(() => sent.length > i && !button.disabled);
    }
  } finally {
    window.fetch = fetch;
    Worker.prototype.postMessage = post;
  }
  const stringify = [];
  for (let i = 0; i < exports; i++) {
    const start = performance.now();
    JSON.stringify(tree);
    stringify.push(performance.now() - start);
  }
  return { exportTimes: posted.map((at, i) => sent[i] - at), stringify };`;

async function inPage(run, source, ...args) {
  const answer = await run.page(source, ...args);
  if (answer && typeof answer === 'object' && 'failed' in answer) throw new Error(answer.failed);
  return answer;
}

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const display = await startDisplay();
const maps = {
  large: { chapters: 300, headings: 20, nodes: 6301 },
  small: { chapters: 7, headings: 6, nodes: 50 },
};
const samples = {};
for (const name of Object.keys(maps)) samples[name] = { show: [], scroll: [], exportTimes: [], stringify: [] };
try {
  for (let round = 0; round < rounds; round++) {
    for (const name of ['small', 'large']) {
      const { chapters, headings, nodes } = maps[name];
      const profile = book(chapters, headings);
      try {
        const run = await Run.start(profile);
        try {
          await run.hook('dialogs', JSON.stringify(Array(exports).fill(null)));
          await inPage(run, openOutline);
          const show = [];
          let boxes = 0;
          for (let i = 0; i < shows; i++) {
            const result = await inPage(run, showMap, i === shows - 1);
            show.push(result.time);
            boxes = result.boxes;
          }
          const scroll = [];
          let at = { top: 0, down: true, range: 0 };
          for (let done = 0; done < steps; done += stepsPerCall) {
            const part = await inPage(run, scrollMap, stepsPerCall, at.top, at.down);
            scroll.push(...part.times);
            at = part;
          }
          const { range } = at;
          const { exportTimes, stringify } = await inPage(run, exportMap, exports);
          const result = { show, scroll, exportTimes, stringify };
          for (const key of Object.keys(samples[name])) samples[name][key].push(...result[key]);
          console.log(
            `${name} map (${nodes} boxes + the welcome letter, ${boxes} drawn) round ${round + 1}: ` +
              `first show median ${median(show).toFixed(1)} ms, scroll step p95 ${p95(scroll).toFixed(1)} ms ` +
              `over ${range} px, SVG export median ${median(exportTimes).toFixed(1)} ms, ` +
              `JSON.stringify median ${median(stringify).toFixed(2)} ms`,
          );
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

function ratio(label, measured, reference, goal) {
  const value = measured / reference;
  const verdict = goal === undefined ? 'informative' : `goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'}`;
  console.log(`ratio ${label}: ${value.toFixed(2)} (${measured.toFixed(1)} ms / ${reference.toFixed(1)} ms; ${verdict})`);
}

const { large, small } = samples;
ratio('book map first show 6301/50 boxes', median(large.show), median(small.show), goals.show);
ratio('book map scroll step p95 6301/50 boxes', p95(large.scroll), p95(small.scroll), goals.scroll);
ratio('SVG export / JSON.stringify of 6301 boxes', median(large.exportTimes), median(large.stringify));
