// Journeys through the workspace controller and the library tree in the
// real program, counting command calls in the program's command log: the
// welcome letter and the expansion across a restart, a dragged row, files
// dropped on a row (also at GDK_SCALE=2), the refresh after outside writes
// and none while the window is hidden, the quit whose save fails, SIGTERM
// with unsaved typing; and, on the test page's "workspace" fixture (which
// stands in for the workbench's forms), a rename carrying the open
// manuscript, a trash and an unmount.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { Run, makeProfile, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

const until = (what, test, ms = 20_000) => waitFor(what, test, ms);

// How many calls of a command the program's log holds so far.
const calls = (run, name) => run.stderr().split('\n').filter((line) => line.startsWith(`call ${name} `)).length;
const callOrder = (run) => run.stderr().split('\n').filter((line) => line.startsWith('call ')).map((line) => line.split(' ')[1]);

// A profile whose managed folder already holds these files (text by rel).
function profileWith(files = {}, scale) {
  const profile = makeProfile();
  if (scale) profile.env.GDK_SCALE = scale;
  for (const [rel, text] of Object.entries(files)) {
    mkdirSync(join(profile.managed, rel, '..'), { recursive: true });
    writeFileSync(join(profile.managed, rel), text);
  }
  return profile;
}

const rows = (run) => run.script(`return [...document.querySelectorAll('[data-tree-rel]')].map((row) => row.dataset.treeRel);`);
const editorText = (run) =>
  run.script(`return [...document.querySelectorAll('.editor-host .cm-line')].map((line) => line.textContent).join('\\n');`);

// The program with the welcome step ended: the tree is shown.
async function started(profile, page = 'index.html') {
  const run = await Run.start(profile, page);
  await until('the tree', async () => (await rows(run)).length > 0);
  return run;
}

async function withRun(profile, body, page) {
  const run = await started(profile, page);
  try {
    return await body(run);
  } finally {
    await run.stop();
    await profile.remove();
  }
}

// The viewport point at `share` of the height of the row of `rel`.
const rowPoint = (run, rel, share = 0.5) =>
  run.script(
    `const row = [...document.querySelectorAll('[data-tree-rel]')].find((r) => r.dataset.treeRel === arguments[0]);
     const box = row.getBoundingClientRect();
     return [box.left + 40, box.top + box.height * arguments[1]];`,
    rel,
    share,
  );

// The close button, pressed a moment after this script answered, so that
// the answer is in before the program may end.
const pressClose = (run) =>
  run.script(`setTimeout(() => fetch('/automation/close-request', { method: 'POST' }), 50); return true;`);

async function expand(run, rel) {
  await run.click(...(await run.script(
    `const box = document.querySelector('[data-tree-rel="' + arguments[0] + '"] .disclosure').getBoundingClientRect();
     return [box.left + box.width / 2, box.top + box.height / 2];`, rel)));
  await until(`${rel} expanded`, () => run.script(
    `return document.querySelector('[data-tree-rel="' + arguments[0] + '"]').getAttribute('aria-expanded') === 'true';`, rel));
}

async function openByClick(run, rel, text) {
  await run.click(...(await rowPoint(run, rel)));
  await until(`${rel} in the editor`, async () => (await editorText(run)) === text);
}

describe('the workspace', () => {
  it('opens the unedited welcome letter at start and keeps the expansion across a restart', async () => {
    const profile = profileWith({ 'book/b.md': 'b' });
    const first = await started(profile);
    try {
      await until('the letter', async () => (await editorText(first)).startsWith('# '));
      assert.deepEqual(callOrder(first).filter((name) => name !== 'appearance').slice(0, 3), ['mutate', 'read_document', 'read_typesetting']);
      assert.deepEqual(await rows(first), ['', 'book', '写给用户的一封信.md']);
      await expand(first, 'book');
      assert.ok((await rows(first)).includes('book/b.md'));
      assert.deepEqual(JSON.parse(await first.script(`return localStorage.getItem('velloma11.expanded');`)), ['["managed",""]', '["managed","book"]']);
      await pressClose(first);
      assert.equal(await first.exited(), 0);
    } finally {
      await first.stop();
    }
    await withRun(profile, async (second) => {
      await until('the letter again', async () => (await editorText(second)).startsWith('# '));
      assert.equal(await second.script(`return document.activeElement === document.body;`), true, 'the letter opens unfocused');
      assert.deepEqual(await rows(second), ['', 'book', 'book/b.md', '写给用户的一封信.md']);
    });
  });

  it('moves a dragged manuscript into the folder it is dropped on and opens it there', async () => {
    const profile = profileWith({ 'a.md': '甲\n乙\n', 'book/b.md': 'b' });
    await withRun(profile, async (run) => {
      const mutates = calls(run, 'mutate');
      const [x, y] = await rowPoint(run, 'a.md');
      const [, into] = await rowPoint(run, 'book', 0.75);
      await run.drag([[x, y], [x, y + 3], [x, y + 8], [x, into]]);
      await until('the moved manuscript open', async () => (await editorText(run)) === '甲\n乙\n');
      assert.equal(calls(run, 'mutate'), mutates + 1);
      assert.equal(existsSync(join(profile.managed, 'a.md')), false);
      assert.equal(readFileSync(join(profile.managed, 'book', 'a.md'), 'utf8'), '甲\n乙\n');
    });
  });

  for (const scale of ['1', '2']) {
    it(`imports files dropped on a manuscript row into its folder, elsewhere into the current folder (GDK_SCALE=${scale})`, async () => {
      const profile = profileWith({ 'book/b.md': 'b', 'c.md': 'c' }, scale);
      const outside = join(profile.home, 'incoming');
      mkdirSync(outside);
      writeFileSync(join(outside, '新章.md'), '新的一章\n');
      writeFileSync(join(outside, 'later.md'), 'later\n');
      await withRun(profile, async (run) => {
        assert.equal(await run.script('return devicePixelRatio;'), Number(scale));
        // Expanded without making it current: a drop that missed the row
        // would land in the managed root.
        await expand(run, 'book');
        const [x, y] = await rowPoint(run, 'book/b.md');
        await run.hook('drop', JSON.stringify({ paths: [join(outside, '新章.md')], x, y }));
        await until('the import open', async () => (await editorText(run)) === '新的一章\n');
        assert.equal(readFileSync(join(profile.managed, 'book', '新章.md'), 'utf8'), '新的一章\n');
        assert.equal(calls(run, 'collect_drop'), 1);
        // On the editor: into the current folder, the imported one's.
        const [ex, ey] = await run.script(
          `const box = document.querySelector('.editor-host').getBoundingClientRect(); return [box.left + 50, box.top + 50];`);
        await run.hook('drop', JSON.stringify({ paths: [join(outside, 'later.md')], x: ex, y: ey }));
        await until('the second import open', async () => (await editorText(run)) === 'later\n');
        assert.equal(existsSync(join(profile.managed, 'book', 'later.md')), true);
      });
    });
  }

  // The watcher closes a batch a quarter second after its first change, so
  // writes 100 ms apart reach the page about every 300 ms: a few refreshes
  // during such a burst. The page's own rule is pinned with the event.
  it('reads the tree once 300 ms after a burst of disk events, none while hidden, and again when shown', async () => {
    const profile = profileWith({ 'a.md': 'a' });
    await withRun(profile, async (run) => {
      await sleep(500);
      // The page's clock times the events and the reads of the tree: on a
      // busy machine the test's own clock may see a read late enough, and a
      // gap between two events may outlast the quiet time, which then ends
      // in a read of its own.
      await run.page(`
        globalThis.timeline = [];
        const original = window.fetch;
        window.fetch = (url, init) => {
          if (String(url).endsWith('/ipc/workspace')) timeline.push(['read', performance.now()]);
          return original(url, init);
        };`);
      const burst = (count) => run.page(`
        for (let i = 0; i < args[0]; i++) {
          timeline.push(['event', performance.now()]);
          globalThis.__velloma.dispatch('reredi-disk', null);
          await new Promise((r) => setTimeout(r, 100));
        }`, count);
      let start = calls(run, 'workspace');
      await burst(20);
      await until('a refresh', () => calls(run, 'workspace') > start);
      await sleep(700);
      // Reads after each event: [ms after it], or [] while the next came sooner.
      const afterEach = (await run.page('return timeline;')).reduce((events, [what, at]) => {
        if (what === 'event') events.push({ at, reads: [] });
        else events.at(-1)?.reads.push(Math.round(at - events.at(-1).at));
        return events;
      }, []);
      assert.equal(afterEach.length, 20);
      assert.deepEqual(afterEach.filter(({ reads }) => reads.some((ms) => ms < 299)), [], 'not before 300 ms after the last');
      assert.deepEqual(afterEach.filter(({ reads }) => reads.length > 1), [], 'one read for each quiet time');
      assert.equal(afterEach.at(-1).reads.length, 1, 'one read after the burst');
      const reads = afterEach.reduce((sum, { reads }) => sum + reads.length, 0);
      assert.equal(calls(run, 'workspace'), start + reads);

      start = calls(run, 'workspace');
      for (let i = 0; i < 20; i++) {
        writeFileSync(join(profile.managed, `outside ${i}.md`), `${i}`);
        await sleep(100);
      }
      await until('the new files', async () => (await rows(run)).includes('outside 19.md'));
      await sleep(700);
      const refreshes = calls(run, 'workspace') - start;
      assert.ok(refreshes >= 1 && refreshes <= 8, `${refreshes} refreshes for 20 writes`);

      await run.hook('window', 'hide');
      await until('the page hidden', () => run.script('return document.visibilityState === "hidden";'));
      const hidden = calls(run, 'workspace');
      for (let i = 0; i < 20; i++) {
        writeFileSync(join(profile.managed, `hidden ${i}.md`), `${i}`);
        await sleep(100);
      }
      await burst(3);
      await sleep(1000);
      assert.equal(calls(run, 'workspace'), hidden);
      assert.equal((await rows(run)).includes('hidden 0.md'), false);

      await run.hook('window', 'show');
      await until('the files written while hidden', async () => (await rows(run)).includes('hidden 19.md'));
      await sleep(500);
      const shown = calls(run, 'workspace') - hidden;
      assert.ok(shown >= 1 && shown <= 3, `${shown} refreshes after showing`);
    });
  });

  it('stays open with the editor editable and the failure shown when the quit cannot save', async () => {
    const profile = profileWith({ 'a.md': 'a' });
    const run = await started(profile);
    try {
      await openByClick(run, 'a.md', 'a');
      chmodSync(join(profile.managed, 'a.md'), 0o444);
      await run.keys('z', 'z');
      await pressClose(run);
      await until('the failure', () => run.script(`return document.querySelector('[role=alert]')?.textContent ?? '';`));
      assert.match(await run.script(`return document.querySelector('[role=alert]').textContent;`), /当前文稿为只读，可将修改另存为副本。/);
      assert.equal(calls(run, 'window_action'), 0);
      assert.equal(await run.script(`return document.querySelector('.cm-content').contentEditable;`), 'true');
      await run.keys('y');
      assert.equal(await editorText(run), 'zzya');
      assert.equal(existsSync(join(run.dir, 'status')), false);
      assert.equal(readFileSync(join(profile.managed, 'a.md'), 'utf8'), 'a');

      chmodSync(join(profile.managed, 'a.md'), 0o644);
      await pressClose(run);
      assert.equal(await run.exited(), 0);
      assert.equal(readFileSync(join(profile.managed, 'a.md'), 'utf8'), 'zzya');
    } finally {
      await run.stop();
      await profile.remove();
    }
  });

  it('saves unsaved typing on SIGTERM and exits with 0', async () => {
    const profile = profileWith({ 'a.md': 'a' });
    const run = await started(profile);
    try {
      await openByClick(run, 'a.md', 'a');
      await run.keys('万', '字');
      process.kill(run.pid(), 'SIGTERM');
      assert.equal(await run.exited(), 0);
      assert.equal(readFileSync(join(profile.managed, 'a.md'), 'utf8'), '万字a');
      const order = callOrder(run);
      assert.ok(order.lastIndexOf('save_document') < order.lastIndexOf('window_action'), order.join(' '));
    } finally {
      await run.stop();
      await profile.remove();
    }
  });
});

describe('the workspace with changes asked for on the test page', () => {
  const page = 'automation.html?fixture=workspace';
  // The record as the fixture publishes it, after the renders that follow
  // the changes made so far.
  const workspace = (run, body, ...args) => run.page(`
    const current = async () => {
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return globalThis.__workspace;
    };
    const w = await current();
    ${body}`, ...args);

  it('reopens the open manuscript with its caret when its folder is renamed', async () => {
    const profile = profileWith({ 'book/b.md': '第一行\n第二行\n第三行\n' });
    await withRun(profile, async (run) => {
      await workspace(run, `await w.queue(() => w.open({ root: 'managed', rel: 'book/b.md' }), true);`);
      await until('the manuscript', async () => (await editorText(run)).startsWith('第一行'));
      await run.keys('\uE015', '\uE015', '\uE014');
      const caret = await workspace(run, 'return w.session.current.view.state.selection.main.head;');
      assert.equal(caret, 9);
      const [mutates, reads] = [calls(run, 'mutate'), calls(run, 'read_document')];
      const after = await workspace(run, `
        await w.mutate({ kind: 'rename', at: { root: 'managed', rel: 'book' }, name: '卷一' }, true);
        const s = w.session.current;
        return { at: s.at, head: s.view.state.selection.main.head, frozen: s.frozen, doc: (await current()).doc };`);
      assert.deepEqual(after, { at: { root: 'managed', rel: '卷一/b.md' }, head: 9, frozen: false, doc: { root: 'managed', rel: '卷一/b.md' } });
      assert.equal(calls(run, 'mutate'), mutates + 1);
      assert.equal(calls(run, 'read_document'), reads + 1);
      assert.equal(await run.script(`return document.querySelector('.cm-content').contentEditable;`), 'true');
      assert.equal(existsSync(join(profile.managed, '卷一', 'b.md')), true);
    }, page);
  });

  it('closes the editor when the open manuscript is trashed, and makes the managed root current when its root goes', async () => {
    const profile = profileWith({ 'a.md': 'a' });
    await withRun(profile, async (run) => {
      const peer = await workspace(run, `
        const result = await w.mutate({ kind: 'newPeer', name: '第二部' }, true);
        return result.tree.roots.find((root) => root.peer);`);
      mkdirSync(join(peer.path, '草稿'));
      writeFileSync(join(peer.path, '草稿', 'x.md'), 'x');
      const seen = await workspace(run, `
        await w.refresh();
        await w.queue(() => w.open({ root: args[0], rel: '草稿/x.md' }), true);
        return (await current()).dir;`, peer.id);
      assert.deepEqual(seen, { root: peer.id, rel: '草稿' });
      await until('the manuscript', async () => (await editorText(run)) === 'x');

      const trashed = await workspace(run, `
        await w.mutate({ kind: 'trash', at: { root: args[0], rel: '草稿/x.md' } }, true);
        const now = await current();
        return { doc: now.doc, dir: now.dir, session: now.session.current, editors: document.querySelectorAll('.cm-editor').length };`,
      peer.id);
      assert.deepEqual(trashed, { doc: null, dir: { root: peer.id, rel: '草稿' }, session: null, editors: 0 });

      const unmounted = await workspace(run, `
        await w.mutate({ kind: 'unmount', root: args[0] }, true);
        return (await current()).dir;`, peer.id);
      assert.deepEqual(unmounted, { root: 'managed', rel: '' });
      assert.equal(existsSync(join(peer.path, '草稿')), true, 'an unmounted root keeps its files');
    }, page);
  });
});
