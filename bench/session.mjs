// The open manuscript in the real view, on the test page's "session"
// fixture, through the journeys' harness:
//   - one edit's analysis reply in a 5 MB chapter against a whole analysis
//     of it, asked of the session's worker while the editor is idle; both
//     as the page waits for them, and beyond the worker's 18 ms reply timer
//     (the goal: the timer alone is more than 1/50 of a whole analysis on a
//     fast machine);
//   - opening the chapter up to its first analysis against reading it alone
//     (readDocument), from the fixture's performance marks;
//   - the main-thread time of the session's update listener per key press
//     in the 5 MB chapter against a 5 KB one: only edits travel, so the
//     size of the text should not matter.
//
//   node bench/session.mjs BUILD_DIR [SAMPLES]
//
// BUILD_DIR must hold a `velloma` built with the test page
// (-DVELLOMA_AUTOMATION_PAGE=ON).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const samples = Number(process.argv[3] ?? 15);
process.env.VELLOMA_BINARY = join(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

const goals = { edit: 1 / 50, listener: 1.5 };
// The worker answers 18 ms after a message at the earliest, by design.
const replyInterval = 18;

// A chapter of about `bytes` bytes of UTF-8: Chinese paragraphs with chapter
// lines, headings, now and then an emoji line and a fenced block, so that
// some blocks need grapheme segmentation and fences run across lines.
function chapter(bytes) {
  const paragraph = '天色将明，他收拾行囊出了门。山路弯弯，雾气沿着溪水慢慢散开，远处传来几声鸡鸣。';
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    let line = paragraph;
    if (i % 200 === 0) line = `第${i / 200 + 1}章 远行`;
    else if (i % 97 === 0) line = `## 小节 ${i}`;
    else if (i % 151 === 0) line = `他笑了 😀 👨‍👩‍👧 ${paragraph}`;
    else if (i % 499 === 0) line = '```\n# 代码\n```';
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  return `${lines.join('\n')}\n`;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
// The engine's clock ticks in whole milliseconds, so a call shorter than
// that reads 0 or 1 ms, 1 with the chance of its true length: the share of
// calls that saw a tick is the figure. A call that reads more was held up by
// a pause of the engine (the editor's own work, collection) and counts as
// one tick too, so such pauses, which fall into calls at random, do not
// swamp the figure; a listener that took a millisecond or more every time
// would read 1 ms.
const tickShare = (values) => mean(values.map((v) => Math.min(v, 1)));

function ratio(title, measured, reference, unit, goal) {
  const value = measured / reference;
  const figures = `${measured.toFixed(2)} ${unit} / ${reference.toFixed(2)} ${unit}`;
  const verdict = goal === undefined ? '' : `; goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'}`;
  console.log(`ratio ${title}: ${value.toFixed(3)} (${figures}${verdict})`);
}

const page = (rel) => `velloma://localhost/automation.html?fixture=session&rel=${encodeURIComponent(rel)}`;

async function show(run, rel) {
  await run.call('POST', `${run.session}/url`, { url: page(rel) });
  const opened = await run.page(`
    for (let i = 0; i < 2400 && !globalThis.__vellomaSession; i++) await new Promise((r) => setTimeout(r, 25));
    if (!globalThis.__vellomaSession) return document.querySelector('[role=alert]')?.textContent ?? 'not open';
    await globalThis.__vellomaSession.analysis();
    return true;`);
  if (opened !== true) throw new Error(`${rel} did not open: ${opened}`);
}

// The fixture's marks: before reading, after reading, at the first analysis.
async function openTimes(run, rel) {
  await show(run, rel);
  return run.page(`
    const at = (name) => performance.getEntriesByName('session:' + name)[0].startTime;
    return { read: at('read') - at('open'), analysed: at('analysed') - at('open') };`);
}

// The session's own worker, asked directly while the editor is idle: an
// opening message with the whole text, and one edit in the middle. Their
// sequence numbers are negative, so the session ignores the replies; the
// worker is given the editor's text again at the end.
async function editAndWhole(run, count) {
  return run.page(`
    const s = globalThis.__vellomaSession;
    const ask = (message) => new Promise((done) => {
      const t = performance.now();
      const heard = (event) => {
        if (event.data.seq !== message.seq) return;
        s.worker.removeEventListener('message', heard);
        done(performance.now() - t);
      };
      s.worker.addEventListener('message', heard);
      s.worker.postMessage(message);
    });
    const quiet = () => new Promise((r) => setTimeout(r, 50));
    const text = s.view.state.doc.toString();
    const edit = [];
    const whole = [];
    let seq = -1;
    for (let i = 0; i < args[0]; i++) {
      await quiet();
      whole.push(await ask({ type: 'open', seq: seq--, text }));
      await quiet();
      const at = text.length >> 1;
      edit.push(await ask({ type: 'edit', seq: seq--, edits: [{ from: at, to: at, text: '字' }] }));
    }
    s.worker.postMessage({ type: 'open', seq: s.seq, text: s.view.state.doc.toString() });
    return { edit, whole };`, count);
}

// Key presses through WebDriver; the session's update listener is timed
// where the editor calls it.
async function listenerPerKey(run, rel, keys) {
  await show(run, rel);
  await run.page(`
    const s = globalThis.__vellomaSession;
    const listener = s.updated.bind(s);
    globalThis.__listenerTimes = [];
    s.updated = (update) => {
      const t = performance.now();
      listener(update);
      if (update.docChanged) globalThis.__listenerTimes.push(performance.now() - t);
    };
    s.view.dispatch({ selection: { anchor: Math.floor(s.view.state.doc.length / 2) } });
    s.view.focus();`);
  for (let i = 0; i < keys; i += 10) await run.keys(...'abcdefghij');
  const times = await run.script('return globalThis.__listenerTimes;');
  if (times.length < keys) throw new Error(`only ${times.length} of ${keys} key presses reached ${rel}`);
  return times;
}

const display = await startDisplay();
const profile = makeProfile();
const run = await Run.start(profile, 'automation.html?fixture=frame');
try {
  mkdirSync(profile.managed, { recursive: true });
  writeFileSync(join(profile.managed, 'big.md'), chapter(5 * 1024 * 1024));
  writeFileSync(join(profile.managed, 'small.md'), chapter(5 * 1024));

  const opens = [];
  for (let i = 0; i < Math.min(samples, 7); i++) opens.push(await openTimes(run, 'big.md'));
  const { edit, whole } = await editAndWhole(run, samples);
  const big = await listenerPerKey(run, 'big.md', 300);
  const small = await listenerPerKey(run, 'small.md', 300);

  const net = (values) => median(values) - replyInterval;
  const opened = median(opens.map((o) => o.analysed));
  const read = median(opens.map((o) => o.read));
  console.log(`5 MB chapter: edit reply ${median(edit).toFixed(1)} ms, whole analysis ${median(whole).toFixed(1)} ms (each with the ${replyInterval} ms reply timer)`);
  console.log(`5 MB chapter: open to first analysis ${opened.toFixed(1)} ms, readDocument ${read.toFixed(1)} ms`);
  console.log(`update listener per key: ${tickShare(big).toFixed(4)} ms (5 MB), ${tickShare(small).toFixed(4)} ms (5 KB)`);
  ratio('session edit reply/whole analysis, 5 MB, as waited for', median(edit), median(whole), 'ms');
  ratio('session edit reply/whole analysis, 5 MB, beyond the reply timer', net(edit), net(whole), 'ms', goals.edit);
  ratio('session open to first analysis/readDocument, 5 MB', opened, read, 'ms');
  ratio('session update listener per key 5 MB/5 KB', tickShare(big), tickShare(small), 'ms', goals.listener);
} finally {
  await run.stop();
  await profile.remove();
  display.stop();
}
