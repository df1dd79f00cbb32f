// Journeys of the library search pane in the real program, with the command
// log on standard error: a hit opens its manuscript with the caret at the
// match and the term highlighted; a hit whose term was edited away searches
// again and leaves the caret; Ctrl+Shift+F on the open pane selects its
// field; moving the manuscript searched by "Find" to Trash searches the
// root; the Enter that confirms an input method's composition (which WebKit
// gives the page as key code 229) chooses no hit.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { profileWith, Run, startDisplay } from './harness.mjs';
import { until, check } from './page_scripts.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

// The command log's calls of one command so far.
const called = (run, name) => run.stderr().split('\n').filter((line) => line.startsWith(`call ${name} `)).length;

async function started(profile) {
  const run = await Run.start(profile);
  await check(run, until("document.querySelector('.tree-row[data-tree-rel]:not([data-tree-rel=\"\"])') && " +
    "document.querySelector('.cm-content')"));
  // Every search's arguments, in the order they were sent.
  await check(run, `
    globalThis.searches = [];
    const original = window.fetch;
    window.fetch = (url, init) => {
      if (String(url).endsWith('/ipc/find_in_library')) searches.push(JSON.parse(init.body));
      return original(url, init);
    };
    return true;`);
  return run;
}

// The caret the open manuscript stored for an item (450 ms after it moved).
const storedCaret = (rel) => `Number(localStorage.getItem('velloma11.caret.' + JSON.stringify(['managed', '${rel}'])))`;
const editorText = "[...document.querySelectorAll('.editor-host .cm-line')].map((line) => line.textContent).join('\\n')";
const pane = "document.querySelector('.search-pane')";
const loaded = (count) => `${pane} && ${pane}.dataset.loaded === '${count}' && !${pane}.querySelector('[role=status]').textContent.includes('检索')`;

describe('the library search pane', () => {
  const text = {
    'a.md': '# 北风\n\nThe zephyr came at dawn.\n',
    'b.md': '# 雨\n\nNo rain, only a zephyr and dust; a second zephyr later.\n',
  };
  let profile;
  let run;
  before(async () => {
    profile = profileWith(text);
    run = await started(profile);
  });
  after(async () => {
    await run.stop();
    await profile.remove();
  });

  it('opens a hit with the caret at the match and the term highlighted; an edited-away hit searches again and leaves the caret', async () => {
    await run.hook('key', '<Control><Shift>f');
    await check(run, until(`${pane} && document.activeElement === ${pane}.querySelector('input')`));
    await run.keys(...'zephyr');
    const shown = await check(run, until(loaded(3), `({
      summary: ${pane}.querySelector('[role=status]').textContent,
      rows: [...document.querySelectorAll('.search-hit')].map((row) => [row.title, row.querySelector('mark')?.textContent]) })`));
    assert.deepEqual(shown, { summary: '共 3 处', rows: [['a.md', 'zephyr'], ['b.md', 'zephyr'], ['b.md', 'zephyr']] });
    assert.deepEqual(await check(run, 'return searches.at(-1);'), { at: { root: 'managed', rel: '' }, query: 'zephyr', offset: 0 });

    const second = text['b.md'].lastIndexOf('zephyr');
    await check(run, "document.querySelector('[data-result=\"2\"]').click(); return true;");
    const landed = await check(run, until(
      `${editorText}.includes('No rain') && ${storedCaret('b.md')} === ${second}`, `({
        marks: [...document.querySelectorAll('.editor-host .md-hit')].map((mark) => mark.textContent),
        mode: document.querySelector('.editor-host').dataset.mode,
        current: document.querySelector('.search-hit[aria-current="true"]')?.dataset.result })`));
    assert.deepEqual(landed, { marks: ['zephyr', 'zephyr'], mode: 'edit', current: '2' });

    // The second match loses its first letter; the caret goes to the line's end.
    await check(run, "document.querySelector('.editor-host .cm-content').focus(); return true;");
    await run.keys('\uE017', '\uE010');
    const moved = text['b.md'].indexOf('\n', second) - 1;
    await check(run, until(`${storedCaret('b.md')} === ${moved}`));
    const before = called(run, 'find_in_library');
    await check(run, "document.querySelector('[data-result=\"2\"]').click(); return true;");
    const again = await check(run, until(`searches.length > 1 && ${loaded(2)}`, `${pane}.querySelector('[role=status]').textContent`));
    assert.equal(again, '共 2 处');
    assert.equal(called(run, 'find_in_library'), before + 1);
    // Long enough for a moved caret to have been stored.
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(await check(run, `return ${storedCaret('b.md')};`), moved);
  });

  it('ignores the Enter that confirms a composition in the field; a plain Enter opens the first hit', async () => {
    await check(run, `
      const field = ${pane}.querySelector('input');
      globalThis.fieldEvents = [];
      field.addEventListener('compositionend', () => fieldEvents.push('compositionend'));
      field.addEventListener('keydown', (e) => fieldEvents.push('keydown ' + e.keyCode));
      return true;`);
    // The open pane chosen again: its field takes the focus with its text selected.
    await run.hook('key', '<Control><Shift>f');
    const selected = await check(run, until(`document.activeElement === ${pane}.querySelector('input')`,
      '[document.activeElement.selectionStart, document.activeElement.selectionEnd]'));
    assert.deepEqual(selected, [0, 'zephyr'.length]);
    const opened = called(run, 'read_document');
    const searched = called(run, 'find_in_library');
    await run.hook('ime', JSON.stringify({ preedit: 'zephyr' }));
    await run.hook('key', 'Return');
    await check(run, until("fieldEvents.includes('compositionend')"));
    await new Promise((r) => setTimeout(r, 400));
    const after = await check(run, `return { events: fieldEvents, value: ${pane}.querySelector('input').value,
      current: document.querySelector('.search-hit[aria-current="true"]')?.dataset.result ?? null };`);
    // WebKitGTK gives the page the confirming key as one the input method
    // took, whether before or after the composition's end.
    const keys = after.events.filter((event) => event.startsWith('keydown'));
    assert.ok(keys.length > 0 && keys.every((event) => event === 'keydown 229'), after.events.join(', '));
    assert.deepEqual({ ...after, events: undefined }, { events: undefined, value: 'zephyr', current: null });
    assert.equal(called(run, 'read_document'), opened);
    assert.equal(called(run, 'find_in_library'), searched, 'the committed term is the one searched');

    await run.hook('key', 'Return');
    await check(run, until(`${editorText}.includes('The zephyr') && ${storedCaret('a.md')} === ${text['a.md'].indexOf('zephyr')}`));
  });

  it('"Find" searches the open manuscript; moving it to Trash searches the root', async () => {
    await run.hook('key', '<Control>f');
    await check(run, until(`${pane} && ${pane}.querySelector('h2').textContent === '文内查找'`));
    await run.keys(...'zephyr');
    await check(run, until(loaded(1)));
    const scope = await check(run, `return [${pane}.querySelector('select').value, searches.at(-1).at];`);
    assert.deepEqual(scope, ['doc', { root: 'managed', rel: 'a.md' }]);
    // Moved to Trash from its row's context menu, the manuscript closes.
    await check(run, `
      const row = document.querySelector('.tree-row[data-tree-rel="a.md"]');
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }));
      ${until("document.querySelector('.context-menu')")};`);
    await check(run, `
      [...document.querySelectorAll('.context-menu [role=menuitem]')].find((b) => b.textContent === '移入废纸篓').click();
      ${until("document.querySelector('dialog.sheet[open] .primary')")};`);
    await check(run, "document.querySelector('dialog.sheet[open] .primary').click(); return true;");
    const root = await check(run, until(
      `${pane}.querySelector('select').value === 'root' && searches.at(-1).at.rel === '' && ${loaded(1)}`,
      "document.querySelector('.search-hit').title"));
    assert.equal(root, 'b.md');
  });
});
