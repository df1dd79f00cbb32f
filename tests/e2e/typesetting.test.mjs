// Journeys through the typesetting panel, the cleanup palette and the
// chapter pages in the real program, with the command log on standard
// error: a band set in the panel reaches the disk with the autosave and one
// undo takes it away; Escape in a value field and again; a composition in
// the size field; a cleanup preview gone stale; a folder renumbering with
// its backup; a split; a row moved to the end.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { profileWith, startDisplay } from './harness.mjs';
import { until, check, click, commands, started } from './page_scripts.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

const keys = { control: '\uE009', shift: '\uE008', home: '\uE011', end: '\uE010', right: '\uE014', escape: '\uE00C', enter: '\uE007' };

const clickLabelled = (label) => click(`[aria-label=${JSON.stringify(label)}]`);


// Waits in the test until the command log has `count` answers of `name`.
async function answered(run, name, count) {
  const done = () => commands(run).filter(([what, command]) => what === 'done' && command === name).length;
  for (let i = 0; i < 300 && done() < count; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(done(), count, `${count} answers of ${name}`);
}

// Opens a manuscript by its tree row (opening its folders on the way) and
// puts the caret at its start.
async function openManuscript(run, rel) {
  const parts = rel.split('/');
  for (let i = 1; i < parts.length; i++) {
    const folder = parts.slice(0, i).join('/');
    await check(run, until(`document.querySelector('.tree-row[data-tree-rel="${folder}"]')`));
    await check(run, `
      const row = document.querySelector('.tree-row[data-tree-rel="${folder}"]');
      if (row.getAttribute('aria-expanded') !== 'true') row.click();
      return true;`);
  }
  await check(run, until(`document.querySelector('.tree-row[data-tree-rel="${rel}"]')`));
  await check(run, click(`.tree-row[data-tree-rel="${rel}"]`));
  const row = `.tree-row.selected[data-tree-rel="${rel}"]`;
  await check(run, until(`document.querySelector('.cm-content') && document.querySelector(${JSON.stringify(row)})`));
  await check(run, "document.querySelector('.cm-content').focus(); return true;");
  await run.actions([{ type: 'key', id: 'keyboard', actions: [
    { type: 'keyDown', value: keys.control }, { type: 'keyDown', value: keys.home },
    { type: 'keyUp', value: keys.home }, { type: 'keyUp', value: keys.control }] }]);
}

async function openPanel(run) {
  await check(run, click('.editor-bar [aria-controls="type-inspector"]'));
  await check(run, until("document.getElementById('type-inspector') && document.activeElement === document.getElementById('type-inspector')"));
}

// The stored bands of a manuscript, as the core reads them for its current bytes.
const storedBands = (run, rel) => check(run, `
  const at = { root: 'managed', rel: ${JSON.stringify(rel)} };
  const bytes = await globalThis.__velloma.invoke('tidy_read', { at });
  const revision = new TextDecoder().decode(new Uint8Array(bytes).subarray(0, 64));
  return (await globalThis.__velloma.invoke('read_typesetting', { at, revision })).styles;`);

const status = "document.querySelector('.tidy-status')?.textContent";

async function withRun(files, journey) {
  const profile = profileWith(files);
  const run = await started(profile);
  try {
    await journey(run, profile);
  } finally {
    await run.stop();
    await profile.remove();
  }
}

describe('the typesetting panel', () => {
  it('saves a line height set over half a paragraph with the autosave; one undo takes it away', async () => {
    await withRun({ 'a.md': '第一段文字\n第二段\n' }, async (run) => {
      await openManuscript(run, 'a.md');
      await run.actions([{ type: 'key', id: 'keyboard', actions: [
        { type: 'keyDown', value: keys.shift }, { type: 'keyDown', value: keys.right }, { type: 'keyUp', value: keys.right },
        { type: 'keyDown', value: keys.right }, { type: 'keyUp', value: keys.right }, { type: 'keyUp', value: keys.shift }] }]);
      await openPanel(run);
      await check(run, until("document.querySelector('.type-scope').textContent.startsWith('已选文字')"));
      await check(run, clickLabelled('增大行距'));
      await check(run, until("document.querySelector('[aria-label=\"行距数值\"]').value === '1.9'"));
      await answered(run, 'save_typesetting', 1);
      assert.deepEqual(await storedBands(run, 'a.md'), { leading: [{ from: 0, to: 6, value: 1.9 }] });

      await check(run, "document.querySelector('.cm-content').focus(); return true;");
      await run.hook('key', '<Control>z');
      await check(run, until("document.querySelector('[aria-label=\"行距数值\"]').value === '1.85'"));
      await answered(run, 'save_typesetting', 2);
      const bands = await storedBands(run, 'a.md');
      assert.equal(bands.leading, undefined, JSON.stringify(bands));
      assert.equal(await check(run, "return document.querySelector('.cm-content').textContent;"), '第一段文字第二段');
    });
  });

  it('drops what is typed in a value field on Escape and stays open; a second Escape closes it', async () => {
    await withRun({ 'a.md': 'text\n' }, async (run) => {
      await openManuscript(run, 'a.md');
      await openPanel(run);
      await check(run, "document.querySelector('[aria-label=\"字号数值\"]').focus(); return true;");
      await run.keys('3', '0');
      await check(run, until("document.querySelector('[aria-label=\"字号数值\"]').value === '30'"));
      await run.keys(keys.escape);
      const kept = await check(run, until("document.querySelector('[aria-label=\"字号数值\"]').value === '19'", `({
        open: !!document.getElementById('type-inspector'),
        size: getComputedStyle(document.querySelector('main.workbench')).getPropertyValue('--text-size').trim() })`));
      assert.deepEqual(kept, { open: true, size: '19px' });
      await run.keys(keys.escape);
      const closed = await check(run, until("!document.getElementById('type-inspector')",
        "document.activeElement?.getAttribute('aria-controls')"));
      assert.equal(closed, 'type-inspector');
    });
  });

  it('sets nothing from the size field while an input method composes, and the full-width number once it is left', async () => {
    await withRun({ 'a.md': 'text\n' }, async (run) => {
      await openManuscript(run, 'a.md');
      await openPanel(run);
      await check(run, "document.querySelector('[aria-label=\"字号数值\"]').focus(); return true;");
      const size = "getComputedStyle(document.querySelector('main.workbench')).getPropertyValue('--text-size').trim()";
      await run.hook('ime', JSON.stringify({ preedit: '２２' }));
      await check(run, until("document.querySelector('[aria-label=\"字号数值\"]').value === '２２'"));
      await new Promise((r) => setTimeout(r, 300));
      const composing = await check(run, `return { size: ${size}, field: document.querySelector('[aria-label="字号数值"]').value };`);
      assert.deepEqual(composing, { size: '19px', field: '２２' });
      await run.hook('ime', JSON.stringify({ commit: '２２' }));
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await check(run, `return ${size};`), '19px');
      await run.keys(keys.enter);
      const set = await check(run, until(`${size} === '22px'`,
        "JSON.parse(localStorage.getItem('velloma11.prefs')).size"));
      assert.equal(set, 22);
    });
  });
});

describe('the cleanup palette', () => {
  it('refuses a preview made before typing in the manuscript', async () => {
    await withRun({ 'a.md': '"甲"乙\n' }, async (run) => {
      await openManuscript(run, 'a.md');
      await openPanel(run);
      await check(run, click('[data-tidy="curly"]'));
      await check(run, until(`${status} === '将修改 2 处'`));
      await check(run, "document.querySelector('.cm-content').focus(); return true;");
      await run.keys('x');
      await check(run, until("document.querySelector('.cm-content').textContent.startsWith('x')"));
      await check(run, click('.tidy-preview .primary'));
      assert.equal(await check(run, until(`${status} !== '将修改 2 处'`, status)), '文稿已变化或正在输入，请刷新预览。');
      assert.equal(await check(run, "return document.querySelector('.cm-content').textContent;"), 'x"甲"乙');
      assert.ok(await check(run, `return !!${JSON.stringify('.tidy-preview')} && [...document.querySelectorAll('.tidy-preview button')].some((b) => b.textContent === '刷新预览');`));
    });
  });

  it('renumbers a folder with a backup, rewrites its files and reopens the open manuscript', async () => {
    const files = { 'book/a.md': '## 第三章 起\n正文\n', 'book/sub/b.md': '## 第九章 终\n' };
    await withRun(files, async (run, profile) => {
      await openManuscript(run, 'book/a.md');
      await openPanel(run);
      await check(run, click('[data-tidy="renumber"]'));
      await check(run, until(`${status} === '将修改 1 处'`));
      await check(run, `
        const select = document.querySelector('.tidy-preview select');
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'folder');
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return true;`);
      const example = await check(run, until(`${status} === '将修改 2 处'`, "document.querySelector('.tidy-example').textContent"));
      // Tree order puts a folder's subfolders before its files.
      assert.equal(example, 'book/sub/b.md · 第 1 行 · ## 第九章 终 → ## 第1章 终');
      const reads = commands(run).filter(([what, name]) => what === 'done' && name === 'read_document').length;
      await check(run, click('.tidy-preview .primary'));
      await answered(run, 'tidy_folder', 1);
      await check(run, until("document.querySelector('.cm-content').textContent.startsWith('## 第2章 起') && !document.querySelector('.tidy-preview')"));
      assert.equal(readFileSync(join(profile.managed, 'book/a.md'), 'utf8'), '## 第2章 起\n正文\n');
      assert.equal(readFileSync(join(profile.managed, 'book/sub/b.md'), 'utf8'), '## 第1章 终\n');
      const history = join(profile.managed, '.novel', 'renumber-history');
      assert.ok(existsSync(history) && readdirSync(history).some((name) => name.startsWith('batch-')), 'a backup batch');
      const log = commands(run);
      const folderDone = log.findIndex(([what, name]) => what === 'done' && name === 'tidy_folder');
      assert.equal(log[folderDone][3], 'ok');
      assert.ok(log.slice(folderDone).some(([what, name]) => what === 'done' && name === 'read_document'));
      assert.ok(log.filter(([what, name]) => what === 'done' && name === 'read_document').length > reads);
    });
  });
});

describe('the chapter pages', () => {
  it('splits the open manuscript into a new folder that becomes current and expanded', async () => {
    const text = '第一卷 风起\n第一章 初见\n正文\n第二章 重逢\n正文\n';
    await withRun({ 'book.md': text }, async (run, profile) => {
      await openManuscript(run, 'book.md');
      await check(run, until("document.querySelector('.split-trigger') && !document.querySelector('.split-trigger').disabled"));
      await check(run, click('.split-trigger'));
      const rows = await check(run, until("document.querySelectorAll('.split-row').length === 3",
        "[...document.querySelectorAll('.split-row')].map((row) => row.textContent)"));
      assert.deepEqual(rows, ['1第一卷 风起', '2第一章 初见', '3第二章 重逢']);
      // The start's welcome check is a change too.
      const earlier = commands(run).filter(([what, name]) => what === 'done' && name === 'mutate').length;
      await check(run, click('.workspace-page .primary'));
      await answered(run, 'mutate', earlier + 1);
      assert.equal(commands(run).filter(([what, name]) => what === 'done' && name === 'mutate').at(-1)[3], 'ok');
      const folder = await check(run, until(
        "document.querySelector('.tree-row.selected[aria-expanded=\"true\"]') && document.querySelector('.tree-row[data-tree-rel^=\"book-分章/\"]')",
        "document.querySelector('.tree-row.selected').dataset.treeRel"));
      assert.equal(folder, 'book-分章');
      assert.ok(existsSync(join(profile.managed, 'book-分章')));
      assert.equal(readFileSync(join(profile.managed, 'book.md'), 'utf8'), text);
    });
  });

  it('moves the second-to-last row of a folder down to the end', async () => {
    await withRun({ 'book/1.md': 'One\n', 'book/2.md': 'Two\n', 'book/3.md': 'Three\n' }, async (run) => {
      await openManuscript(run, 'book/1.md');
      await check(run, until("document.querySelector('[data-action=\"manage\"]')"));
      await check(run, click('[data-action="manage"]'));
      const names = "[...document.querySelectorAll('.manage-rows .entry-name')].map((b) => b.textContent).join(',')";
      await check(run, until(`${names} === 'One,Two,Three'`));
      await check(run, clickLabelled('下移 2.md'));
      await check(run, until(`${names} === 'One,Three,Two'`));
      const arrows = await check(run, until("!document.querySelector('[aria-label=\"上移 2.md\"]').disabled",
        "[...document.querySelectorAll('.manage-rows button:not(.entry-name)')].map((b) => b.disabled)"));
      assert.deepEqual(arrows, [true, false, false, false, false, true]);
      await check(run, until("[...document.querySelectorAll('.tree-row[data-tree-rel^=\"book/\"]')].map((r) => r.dataset.treeRel).join(',') === 'book/1.md,book/3.md,book/2.md'"));
    });
  });
});
