// Journeys through the collection pages in the real program (the
// workbench's "index.html"): Empty Trash confirmed after the trash changed,
// a restore that puts the manuscript back without opening it, a trashed
// file's markup and control characters shown as text, and an unsaved idea
// that survives a restart.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { makeProfile, profileWith, Run, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

const until = (what, test, ms = 20_000) => waitFor(what, test, ms);

// How many calls of a command the program's log holds so far.
const calls = (run, name) => run.stderr().split('\n').filter((line) => line.startsWith(`call ${name} `)).length;

// The program with the workbench shown and the welcome step ended.
async function started(profile) {
  const run = await Run.start(profile);
  try {
    await until('the tree', () => run.script(`return document.querySelectorAll('[data-tree-rel]').length > 0;`));
  } catch (error) {
    // A driver left running would keep the test's process alive.
    await run.stop();
    throw error;
  }
  return run;
}

const trashItem = (run, rel) =>
  run.page(`return globalThis.__velloma.invoke('mutate', { op: { kind: 'trash', at: { root: 'managed', rel: args[0] } } })
    .then(() => 'done', (e) => e);`, rel);

// Opens a collection from the sidebar's places and waits for its list.
async function openCollection(run, label, kind) {
  await run.script(`document.querySelector('.places button[aria-label="' + arguments[0] + '"]').click(); return true;`, label);
  await until(`the ${kind} page`, () => run.script(
    `const page = document.querySelector('.collection-page[data-collection="' + arguments[0] + '"]');
     return !!page && ![...page.querySelectorAll('.collection-empty')].some((p) => p.textContent === '正在读取…');`, kind));
}

const trashKeys = (run) =>
  run.script(`return [...document.querySelectorAll('.collection-page [data-trash-key]')].map((row) => row.dataset.trashKey);`);

const clickButton = (run, scope, text) =>
  run.script(
    `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    scope,
    text,
  );

async function withRun(profile, body) {
  const run = await started(profile);
  try {
    return await body(run);
  } finally {
    await run.stop();
    await profile.remove();
  }
}

describe('the trash', () => {
  it('refuses Empty Trash confirmed after an item was trashed meanwhile, deletes nothing and lists four entries', async () => {
    const profile = profileWith({ 'a.md': 'a', 'b.md': 'b', 'c.md': 'c', 'd.md': 'd' });
    await withRun(profile, async (run) => {
      for (const rel of ['a.md', 'b.md', 'c.md']) assert.equal(await trashItem(run, rel), 'done');
      await openCollection(run, '废纸篓', 'trash');
      assert.deepEqual(await trashKeys(run), ['a.md', 'b.md', 'c.md']);
      assert.equal(await clickButton(run, '.collection-heading', '清空废纸篓'), true);
      const question = await run.script(`return document.querySelector('.trash-confirm p').textContent;`);
      assert.equal(question, '清空「文稿箱」的 3 项？');
      assert.equal(await trashItem(run, 'd.md'), 'done');
      assert.equal(await clickButton(run, '.trash-confirm', '确认清空'), true);
      const alert = await until('the failure', () => run.script(
        `return document.querySelector('.collection-error')?.textContent;`));
      assert.equal(alert, '废纸篓已发生变化，请核对列表后再操作。');
      await until('four entries', async () => (await trashKeys(run)).length === 4);
      assert.deepEqual(await trashKeys(run), ['a.md', 'b.md', 'c.md', 'd.md']);
      assert.equal(await run.script(`return document.querySelector('.trash-confirm');`), null);
      const trashed = readdirSync(join(profile.managed, '.novel', 'trash')).filter((name) => !name.startsWith('.'));
      assert.deepEqual(trashed.sort(), ['a.md', 'b.md', 'c.md', 'd.md']);
    });
  });

  it('puts a restored manuscript back in its folder without opening it', async () => {
    const profile = profileWith({ 'book/r.md': '还原的文稿' });
    await withRun(profile, async (run) => {
      assert.equal(await trashItem(run, 'book/r.md'), 'done');
      assert.equal(existsSync(join(profile.managed, 'book', 'r.md')), false);
      await openCollection(run, '废纸篓', 'trash');
      const reads = calls(run, 'read_document');
      assert.equal(await clickButton(run, '[data-trash-key="r.md"]', '还原'), true);
      await until('the empty trash', () => run.script(
        `return document.querySelector('.collection-page .collection-empty')?.textContent === '废纸篓为空。';`));
      assert.equal(readFileSync(join(profile.managed, 'book', 'r.md'), 'utf8'), '还原的文稿');
      assert.equal(calls(run, 'read_document'), reads, 'the restored manuscript was not read for the editor');
      const shown = await run.script(`return {
        page: document.querySelector('.collection-page')?.dataset.collection,
        editor: [...document.querySelectorAll('.editor-host .cm-line')].map((l) => l.textContent).join('\\n') };`);
      assert.equal(shown.page, 'trash', 'the trash page stays');
      assert.notEqual(shown.editor, '还原的文稿');
    });
  });

  it("shows a trashed file's markup and control characters literally", async () => {
    const text = '<b>bold</b> & <i>x</i>\u0007 end';
    const profile = profileWith({ 'x.md': text });
    await withRun(profile, async (run) => {
      assert.equal(await trashItem(run, 'x.md'), 'done');
      await openCollection(run, '废纸篓', 'trash');
      await run.script(`document.querySelector('[data-trash-key="x.md"] .trash-entry').click(); return true;`);
      const preview = await until('the preview', () => run.script(
        `const pre = document.querySelector('.trash-preview pre');
         return pre && { text: pre.textContent, elements: pre.children.length,
           caption: document.querySelector('.trash-preview small').textContent };`));
      assert.deepEqual(preview, { text, elements: 0, caption: '只读预览' });
    });
  });
});

describe('ideas', () => {
  it('keeps an unsaved idea in the compose box across a restart', async () => {
    const profile = makeProfile();
    const first = await started(profile);
    try {
      await openCollection(first, '灵感箱', 'notes');
      const box = await first.script(
        `const box = document.querySelector('.idea-compose textarea'); const r = box.getBoundingClientRect();
         return [r.left + r.width / 2, r.top + r.height / 2];`);
      await first.click(...box);
      await first.keys(...'an unsaved idea');
      await until('the draft stored', () => first.script(
        `return localStorage.getItem('velloma12.noteDraft.managed') === '{"text":"an unsaved idea"}';`));
      await first.script(`setTimeout(() => fetch('/automation/close-request', { method: 'POST' }), 50); return true;`);
      assert.equal(await first.exited(), 0);
    } finally {
      await first.stop();
    }
    await withRun(profile, async (second) => {
      await openCollection(second, '灵感箱', 'notes');
      const value = await second.script(`return document.querySelector('.idea-compose textarea').value;`);
      assert.equal(value, 'an unsaved idea');
    });
  });
});
