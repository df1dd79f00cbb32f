// Journeys through the workbench in the real program, with the command log
// on standard error and the native dialogs answered by the "dialogs" hook:
// focus mode and the new-folder form, the DOCX view's save and its
// cancellation, saving a copy after a failed save, the menu's undo in a
// text field, a folder export through a scripted dialog and a cancelled
// one, and the appearance call of a size change.
import assert from 'node:assert/strict';
import { chmodSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { profileWith, startDisplay } from './harness.mjs';
import { until, check, click, commands, started, openManuscript } from './page_scripts.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

const called = (run, name) => commands(run).filter(([what, command]) => what === 'call' && command === name).length;

// Waits in the test until the command log has `count` answers of `name`.
async function answered(run, name, count) {
  const done = () => commands(run).filter(([what, command]) => what === 'done' && command === name).length;
  for (let i = 0; i < 300 && done() < count; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(done(), count, `${count} answers of ${name}`);
}

describe('the workbench', () => {
  it('hides both side columns in focus mode; the new-folder form brings the sidebar back until Escape', async () => {
    const profile = profileWith({ 'a.md': '# A\n' });
    const run = await started(profile);
    try {
      await run.hook('menu', 'focus');
      const hidden = await check(run, until("!document.getElementById('sidebar')", `({
        middle: !!document.getElementById('middle'), focus: document.querySelector('main').dataset.focus })`));
      assert.deepEqual(hidden, { middle: false, focus: 'true' });
      await run.hook('menu', 'folder');
      const form = await check(run, until("document.querySelector('#sidebar .inline-name')", `({
        full: document.getElementById('sidebar').className, middle: !!document.getElementById('middle'),
        focused: document.activeElement?.getAttribute('aria-label'),
        place: document.querySelector('.folder-place select').value })`));
      assert.deepEqual(form, { full: 'sidebar', middle: false, focused: '名称', place: 'peer' });
      await run.keys('\uE00C');
      await check(run, until("!document.getElementById('sidebar')"));
    } finally {
      await run.stop();
      await profile.remove();
    }
  });

  it('saves before the DOCX view; going back to editing before that save ends cancels it', async () => {
    const profile = profileWith({ 'a.md': 'start' });
    const run = await started(profile);
    try {
      await openManuscript(run, 'a.md');
      await run.keys(...' one');
      // Both clicks in one turn: the save the first one started cannot have ended.
      await check(run, `
        document.querySelector('[data-format="word"]').click();
        document.querySelector('[data-format="edit"]').click();
        return true;`);
      await check(run, until("document.querySelector('.save-state').textContent === '已保存'"));
      await new Promise((r) => setTimeout(r, 300));
      const back = await check(run, `return {
        mode: document.querySelector('.editor-host').dataset.mode,
        hidden: document.querySelector('.editor-host').hidden,
        editable: document.querySelector('.cm-content').contentEditable,
        pressed: document.querySelector('.format-tabs [aria-pressed="true"]').dataset.format };`);
      assert.deepEqual(back, { mode: 'edit', hidden: false, editable: 'true', pressed: 'edit' });
      assert.equal(readFileSync(join(profile.managed, 'a.md'), 'utf8'), 'start one');

      await run.keys(...' two');
      // The moment the view changes is traced at once, so the log orders it
      // against the save.
      await check(run, `
        new MutationObserver((changes, observer) => {
          if (document.querySelector('.editor-host').dataset.mode !== 'word') return;
          observer.disconnect();
          const x = new XMLHttpRequest();
          x.open('POST', '/automation/trace', false);
          x.send('docx view shown');
        }).observe(document.querySelector('.editor-host'), { attributes: true });
        document.querySelector('[data-format="word"]').click();
        return true;`);
      await check(run, until("document.querySelector('.editor-host').dataset.mode === 'word'"));
      assert.equal(readFileSync(join(profile.managed, 'a.md'), 'utf8'), 'start one two');
      const log = run.stderr().split('\n');
      const saved = log.findLastIndex((line) => line.startsWith('done save_document'));
      assert.ok(saved >= 0 && saved < log.indexOf('trace: docx view shown'));
      const reading = await check(run, `return { hidden: document.querySelector('.editor-host').hidden,
        editable: document.querySelector('.cm-content').contentEditable };`);
      assert.deepEqual(reading, { hidden: true, editable: 'false' });
    } finally {
      await run.stop();
      await profile.remove();
    }
  });

  it('after a failed save, "Save a copy" opens the copy and leaves the original as last saved', async () => {
    const profile = profileWith({ 'draft.md': 'first' });
    const run = await started(profile);
    try {
      await openManuscript(run, 'draft.md');
      await run.keys(...' saved');
      await check(run, until("document.querySelector('.save-state').textContent === '已保存'"));
      chmodSync(join(profile.managed, 'draft.md'), 0o444);
      await run.keys(...' unsaved');
      const notice = await check(run, until("document.querySelector('.notice[role=alert]')",
        "document.querySelector('.notice[role=alert]').textContent"));
      assert.match(notice, /当前文稿为只读，可将修改另存为副本。/);
      assert.match(notice, /另存副本/);
      assert.match(notice, /重新读取/);
      await check(run, `
        [...document.querySelectorAll('.notice button')].find((b) => b.textContent === '另存副本').click();
        return true;`);
      const copy = await check(run, until(
        "document.querySelector('.tree-row.selected[data-tree-rel=\"draft-副本.md\"]') && !document.querySelector('.notice[role=alert]')",
        "document.querySelector('.cm-content').textContent"));
      assert.equal(copy, 'first saved unsaved');
      assert.equal(readFileSync(join(profile.managed, 'draft-副本.md'), 'utf8'), 'first saved unsaved');
      assert.equal(readFileSync(join(profile.managed, 'draft.md'), 'utf8'), 'first saved');
    } finally {
      await run.stop();
      await profile.remove();
    }
  });

  it("undoes the filter field's typing with the menu's undo (Ctrl+Z), not the manuscript's", async () => {
    const profile = profileWith({ 'a.md': 'text' });
    const run = await started(profile);
    try {
      await openManuscript(run, 'a.md');
      await run.keys(...'!');
      await check(run, `
        [...document.querySelectorAll('.segments button')].find((b) => b.textContent === '文稿').click();
        ${until("document.querySelector('.filter input')")};`);
      await check(run, `document.querySelector('.filter input').focus(); return true;`);
      await run.keys(...'abc');
      await check(run, until("document.querySelector('.filter input').value === 'abc'"));
      await check(run, `
        globalThis.menuSeen = [];
        globalThis.__velloma.listen('reredi-menu', (id) => menuSeen.push(id));
        return true;`);
      await run.hook('key', '<Control>z');
      const after = await check(run, until("menuSeen.length > 0 && document.querySelector('.filter input').value !== 'abc'", `({
        menu: menuSeen, field: document.querySelector('.filter input').value,
        text: document.querySelector('.cm-content').textContent })`));
      assert.deepEqual(after.menu, ['undo']);
      assert.equal(after.field, '');
      assert.equal(after.text, 'text!');
    } finally {
      await run.stop();
      await profile.remove();
    }
  });

  it('exports the current folder to MD through the scripted save dialog; a cancelled export leaves the sheet open without error', async () => {
    const profile = profileWith({ 'book/one.md': '第一章\n', 'book/two.md': '第二章' });
    const run = await started(profile);
    const target = join(profile.home, 'out.md');
    try {
      await check(run, click('.tree-row[data-tree-rel="book"]'));
      await check(run, until("document.querySelector('.tree-row.selected[data-tree-rel=\"book\"]')"));
      await run.hook('dialogs', JSON.stringify([target]));
      await run.hook('menu', 'folder-md');
      await answered(run, 'export_text', 1);
      assert.equal(readFileSync(target, 'utf8'), '第一章\n第二章');
      assert.match(run.stderr(), /dialog \{"kind":"save","title":"导出","name":"book\.md"\}/);

      await check(run, until("document.querySelector('.tree-row[data-tree-rel=\"book/one.md\"]')"));
      await openManuscript(run, 'book/one.md');
      await check(run, click('[data-action=export]'));
      await check(run, until("document.querySelector('dialog.sheet .export-choices')"));
      await run.hook('dialogs', JSON.stringify([null]));
      await check(run, `
        const sheet = document.querySelector('dialog.sheet');
        const [scope, format] = sheet.querySelectorAll('select');
        for (const [select, value] of [[scope, 'folder'], [format, 'md']]) {
          Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
          select.dispatchEvent(new Event('change', { bubbles: true }));
        }
        sheet.querySelector('.primary').click();
        return true;`);
      await answered(run, 'export_text', 2);
      const sheet = await check(run, until("!document.querySelector('dialog.sheet .primary').disabled", `({
        open: !!document.querySelector('dialog.sheet[open]'), alert: !!document.querySelector('dialog.sheet [role=alert]'),
        notice: !!document.querySelector('.notice[role=alert]') })`));
      assert.deepEqual(sheet, { open: true, alert: false, notice: false });
      assert.equal(run.stderr().match(/dialog \{"kind":"save","title":"导出","name":"book\.md"\}/g)?.length, 2);
    } finally {
      await run.stop();
      await profile.remove();
    }
  });

  it('sends one appearance call with unchanged flags when only the interface size changes', async (t) => {
    const profile = profileWith({ 'a.md': 'x' });
    const run = await started(profile);
    try {
      await check(run, `
        globalThis.appearances = [];
        const original = window.fetch;
        window.fetch = (url, init) => {
          if (String(url).endsWith('/ipc/appearance')) appearances.push(JSON.parse(init.body));
          return original(url, init);
        };
        return true;`);
      await run.hook('menu', 'settings');
      await check(run, until("document.querySelector('.workspace-page')"));
      const large = await check(run, `
        await new Promise((r) => setTimeout(r, 200));
        return !![...document.querySelectorAll('.general-settings button')].find((b) => b.textContent === '大号');`);
      if (!large) {
        t.skip('the settings page has no size control yet');
        return;
      }
      // The start's own appearance calls may still be on their way on a
      // busy machine: only the calls after the click count.
      const before = called(run, 'appearance');
      await check(run, `
        globalThis.appearances = [];
        [...document.querySelectorAll('.general-settings button')].find((b) => b.textContent === '大号').click();
        ${until("document.documentElement.dataset.uiSize === 'large' && appearances.length > 0")};`);
      await new Promise((r) => setTimeout(r, 500));
      const sent = await check(run, 'return appearances;');
      assert.deepEqual(sent, [{ en: false, dark: false, focus: false, doc: true, folder: true }]);
      assert.equal(called(run, 'appearance'), before + 1);
    } finally {
      await run.stop();
      await profile.remove();
    }
  });
});
