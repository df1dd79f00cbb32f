// Journeys through the open manuscript on the test page's "session"
// fixture: what is typed reaches the file on its own, no save while an input
// method composes, a composition ended by the window losing focus and then
// the close button, the caret across a restart, and the worker's counts
// under the engine's own ICU. Saves are counted in the program's command
// log (standard error under --automation), which survives a SIGKILL.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { Run, makeProfile, startDisplay, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sample = JSON.parse(readFileSync(join(here, '../../web/test/session/countSample.json'), 'utf8'));

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

const rel = '第一章.md';
const original = '天色将明。\n';
const page = `automation.html?fixture=session&rel=${encodeURIComponent(rel)}`;

function writeManuscript(profile, text = original) {
  mkdirSync(profile.managed, { recursive: true });
  writeFileSync(join(profile.managed, rel), text);
}

// Whether a key with this value has reached the engine's local-storage database (or its write-ahead log).
function inLocalStorageFiles(profile, key, value) {
  const folder = join(profile.env.XDG_DATA_HOME, 'org.velloma.reredi', 'webkit', 'localstorage');
  if (!existsSync(folder)) return false;
  // A row holds the key with its value right behind it; the key alone may be
  // an earlier value's row.
  const wanted = ['utf8', 'utf16le'].map((encoding) => Buffer.from(key + value, encoding));
  return readdirSync(folder).some((name) => {
    const bytes = readFileSync(join(folder, name));
    return wanted.some((w) => bytes.includes(w));
  });
}

const onDisk = (profile) => readFileSync(join(profile.managed, rel), 'utf8');

const until = (what, test, ms = 10_000) => waitFor(what, test, ms);

// The program's command log: [{what: "call" | "done", name, ms, outcome}].
function commandLog(run) {
  return run
    .stderr()
    .split('\n')
    .map((line) => line.match(/^(call|done) (\S+) (\d+)(?: (ok|error))?$/))
    .filter(Boolean)
    .map(([, what, name, ms, outcome]) => ({ what, name, ms: Number(ms), outcome }));
}

const saves = (run, what = 'call') => commandLog(run).filter((e) => e.what === what && e.name === 'save_document');

// Starts the program on the fixture and waits until the manuscript is open.
async function openSession(profile) {
  const run = await Run.start(profile, page);
  try {
    const opened = await run.page(`
      for (let i = 0; i < 400 && !globalThis.__vellomaSession; i++) await new Promise((r) => setTimeout(r, 25));
      const alert = document.querySelector('[role=alert]');
      return globalThis.__vellomaSession ? true : (alert ? alert.textContent : 'not open');`);
    assert.equal(opened, true);
    return run;
  } catch (error) {
    await run.stop();
    throw error;
  }
}

// The close button; asked a moment later, so that this script's own answer
// is in before the program ends.
async function pressClose(run) {
  await run.script(`setTimeout(() => fetch('/automation/close-request', { method: 'POST' }), 100); return true;`);
  assert.equal(await run.exited(), 0);
  assert.match(run.stderr(), /trace: close-request vetoed/);
}

const ime = (run, step) => run.hook('ime', JSON.stringify(step));
const status = (run) => run.script(`return document.querySelector('.save-state').textContent;`);

async function withSession(body, prepare = writeManuscript) {
  const profile = makeProfile();
  try {
    prepare(profile);
    const run = await openSession(profile);
    try {
      await body(run, profile);
    } finally {
      await run.stop();
    }
  } finally {
    await profile.remove();
  }
}

describe('the open manuscript', () => {
  it('saves what was typed by itself once typing pauses: after a SIGKILL the file holds everything', async () => {
    await withSession(async (run, profile) => {
      await run.keys(...'Tap');
      await run.keys('\uE010', ...' end');
      await sleep(1000);
      // Nothing but the autosave calls save_document here; on a slow machine
      // its answer may take a moment longer.
      await until('the autosave', () => saves(run, 'done').length > 0);
      process.kill(run.pid(), 'SIGKILL');
      await run.exited();
      assert.equal(onDisk(profile), `Tap${original.trimEnd()} end\n`);
      const done = commandLog(run).filter((e) => e.what === 'done' && e.name === 'save_document');
      assert.ok(done.length >= 1 && done.every((e) => e.outcome === 'ok'), JSON.stringify(done));
    });
  });

  it('starts no save while an input method composes, and one right after the commit', async () => {
    await withSession(async (run, profile) => {
      await run.keys('x');
      await ime(run, { preedit: 'ni', cursor: 2 });
      // A save that began just before the composition may be logged a moment
      // later.
      await sleep(300);
      const before = saves(run).length;
      await sleep(3500);
      assert.equal(await run.script('return globalThis.__vellomaSession.inComposition;'), true);
      assert.equal(saves(run).length, before, 'no save while composing, though the first change is 3.5 s old');
      await ime(run, { commit: '你' });
      await until('the save after the commit', () => saves(run, 'done').length > before);
      await until('the saved text', () => onDisk(profile) === `x你${original}`);
      // The status reaches the bar a moment after the file reached the disk.
      await until('the saved state', async () => (await status(run)) === '已保存');
    });
  });

  it('hears the end of a composition when the window loses focus, then saves and closes on the close button', async () => {
    await withSession(async (run, profile) => {
      await run.script(`
        globalThis.__compositionEnds = 0;
        document.addEventListener('compositionend', () => globalThis.__compositionEnds++, true);
        return true;`);
      await run.keys(...'ab');
      await ime(run, { preedit: 'zhong' });
      assert.equal(await run.script('return globalThis.__vellomaSession.inComposition;'), true);
      await ime(run, { window: 'out' });
      await until('the composition to end in the page', () =>
        run.script('return globalThis.__compositionEnds > 0 && !globalThis.__vellomaSession.inComposition;'));
      // The engine keeps the preedit as text when focus leaves.
      const shown = await run.script('return globalThis.__vellomaSession.view.state.doc.toString();');
      assert.match(shown, /^ab/);
      await pressClose(run);
      assert.equal(onDisk(profile), shown);
      const log = commandLog(run);
      const saved = log.findLastIndex((e) => e.what === 'done' && e.name === 'save_document' && e.outcome === 'ok');
      const closed = log.findIndex((e) => e.what === 'call' && e.name === 'window_action');
      assert.ok(saved >= 0 && saved < closed, JSON.stringify(log));
    });
  });

  it('opens a manuscript again with its caret where it was', async () => {
    const profile = makeProfile();
    writeManuscript(profile, '一二三四五六七八九十\n');
    try {
      let run = await openSession(profile);
      try {
        await run.keys('\uE014', '\uE014', '\uE014', '\uE014');
        // The caret is stored a moment after the last move; a loaded machine may take longer.
        const stored = await run.page(`
          const caret = () => Object.keys(localStorage).filter((k) => k.startsWith('velloma11.caret.')).map((k) => [k, localStorage.getItem(k)]);
          for (let i = 0; i < 250 && caret()[0]?.[1] !== '4'; i++) await new Promise((r) => setTimeout(r, 20));
          return caret();`);
        assert.deepEqual(stored.map(([, value]) => value), ['4']);
        // The engine writes local storage behind the page, from its own process; a quit on a loaded
        // machine can come before that write. This journey is about the reopening, so it waits.
        await until('the caret in the engine\'s store', () => inLocalStorageFiles(profile, stored[0][0], '4'));
        await pressClose(run);
      } finally {
        await run.stop();
      }
      run = await openSession(profile);
      try {
        const [head, kept] = await run.script(`return [globalThis.__vellomaSession.view.state.selection.main.head,
          Object.entries(localStorage).filter(([k]) => k.startsWith('velloma11.caret.'))];`);
        assert.equal(head, 4, `the caret kept in local storage: ${JSON.stringify(kept)}`);
      } finally {
        await run.stop();
      }
    } finally {
      await profile.remove();
    }
  });

  it('counts Han, emoji and Hangul as Node does', async () => {
    await withSession(
      async (run) => {
        const value = await run.page('return await globalThis.__vellomaSession.analysis();');
        assert.deepEqual(value, sample.analysis);
        const shown = await run.page(`
          for (let i = 0; i < 100 && !document.querySelector('.session-counts'); i++) await new Promise((r) => setTimeout(r, 20));
          return Number(document.querySelector('.session-counts').dataset.words);`);
        assert.equal(shown, sample.analysis.words);
      },
      (profile) => writeManuscript(profile, sample.text),
    );
  });
});
