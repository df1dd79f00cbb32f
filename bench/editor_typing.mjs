// Typing in the manuscript editor against plain CodeMirror with Markdown
// (the test page's "bare" fixture) on the same text in the same run: a
// 5 MB chapter with a heading every 50 lines and emphasis on every line, and
// in the editor 1,000 style bands over it.
//
// Typing latency is the time from a key press (the keydown event's time
// stamp) to the end of the next frame drawn after it, p95 over 500 WebDriver
// key presses (they pass the input method, not the menu's shortcuts), typed
// one at a time into the middle of the chapter. Mount is the time from
// creating the view to the end of its first frame, the median of a few
// mounts. The two fixtures run side by side in two programs under one Xvfb
// (through the end-to-end harness) and take turns, 25 presses at a time.
//
//   node bench/editor_typing.mjs BUILD_DIR
import { resolve } from 'node:path';

process.env.VELLOMA_BINARY = resolve(process.argv[2] ?? 'build-bench', 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

const presses = 500;
const mounts = 3;
const goals = { typing: 1.3, typingMs: 16 };

// Built in the page, so the text never crosses WebDriver.
const chapter = `
  const lines = [];
  let size = 0;
  for (let n = 0; size < 5_000_000; n++) {
    const line = n % 50 === 0
      ? '## 第' + (n / 50 + 1) + '节 远行'
      : '他收拾行囊，*天色将明*，出门时回头看了一眼，**灯还亮着**。Line ' + n + ' keeps going a while longer.';
    lines.push(line);
    size += line.length + 1;
  }
  const text = lines.join('\\n');
  // 1,000 bands spread evenly over four keys.
  const keys = ['size', 'leading', 'gap', 'align'];
  const values = { size: 20, leading: 2, gap: 12, align: 1 };
  const ranges = {};
  const step = Math.floor(text.length / 1000);
  for (let i = 0; i < 1000; i++) {
    const key = keys[i % keys.length];
    (ranges[key] ??= []).push({ from: i * step, to: i * step + Math.floor(step / 2), value: values[key] });
  }
  const caret = text.indexOf('\\n', Math.floor(text.length / 2));
`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.ceil(values.length * 0.95) - 1];

function ratio(title, measured, reference, unit, goal) {
  const value = measured / reference;
  const verdict = goal === undefined ? 'no goal' : `goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'}`;
  console.log(`ratio ${title}: ${value.toFixed(2)} (${measured.toFixed(1)} ${unit} / ${reference.toFixed(1)} ${unit}; ${verdict})`);
}

// One program per fixture, both open at once, so that the two take turns
// and share whatever else the machine is doing.
async function open(fixture) {
  const profile = makeProfile();
  const run = await Run.start(profile, `automation.html?fixture=${fixture}`);
  await run.page(`while (!globalThis.editorFixture) await new Promise((r) => setTimeout(r, 20));`);
  return { profile, run, mounts: [], typed: 0 };
}

async function close({ run, profile }) {
  await run.stop();
  await profile.remove();
}

// Every key press's latency, measured in the page.
const listen = `
  const view = editorFixture.view;
  view.focus();
  globalThis.latencies = [];
  view.contentDOM.addEventListener('keydown', (event) => {
    const start = event.timeStamp;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => latencies.push(performance.now() - start);
      channel.port2.postMessage(null);
    });
  });`;

async function type(side, count) {
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  for (let i = 0; i < count; i++, side.typed++) {
    await side.run.keys(side.typed % 40 === 39 ? ' ' : letters[side.typed % letters.length]);
    await side.run.page(`while (latencies.length < ${side.typed + 1}) await new Promise((r) => setTimeout(r, 1));`);
  }
}

const display = await startDisplay();
const sides = {};
try {
  sides.editor = await open('editor');
  sides.bare = await open('bare');
  for (let i = 0; i < mounts; i++) {
    for (const side of Object.values(sides)) {
      side.mounts.push(await side.run.page(`${chapter} return editorFixture.open(text, { ranges, caret });`));
    }
  }
  for (const side of Object.values(sides)) await side.run.page(listen);
  const block = 25;
  for (let done = 0; done < presses; done += block) {
    for (const side of Object.values(sides)) await type(side, block);
  }
  const results = {};
  for (const [name, side] of Object.entries(sides)) {
    const latencies = await side.run.page('return latencies;');
    results[name] = { mount: median(side.mounts), typing: p95(latencies) };
    console.log(`${name}: typing p95 ${results[name].typing.toFixed(1)} ms (median ${median(latencies).toFixed(1)} ms), ` +
      `mount ${results[name].mount.toFixed(0)} ms`);
  }
  const { editor, bare } = results;
  ratio('typing p95 editor/bare', editor.typing, bare.typing, 'ms', goals.typing);
  const under = editor.typing < goals.typingMs;
  console.log(`typing p95 editor: ${editor.typing.toFixed(1)} ms (goal < ${goals.typingMs} ms, ${under ? 'met' : 'MISSED'})`);
  ratio('mount editor/bare', editor.mount, bare.mount, 'ms');
} finally {
  for (const side of Object.values(sides)) await close(side);
  display.stop();
}
