// Journeys through the manuscript editor on the test page ("editor"
// fixture): an input method's composition, typewriter scrolling, Select All
// and Cut on a long text, link pasting from the clipboard, and the keys the
// window's menu takes before the page.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Run, makeProfile, startDisplay } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

// Page code that waits until `condition` (a page expression) holds, and
// fails after a time-out.
const waitIn = (condition, ms = 10_000) => `
  for (const end = performance.now() + ${ms}; !(${condition}); await new Promise((r) => setTimeout(r, 20))) {
    if (performance.now() > end) throw new Error('timed out waiting for ' + ${JSON.stringify(condition)});
  }`;
// The same, then answering `value` (another expression).
const until = (condition, value = 'true', ms = 10_000) => `${waitIn(condition, ms)} return ${value};`;

// One run of the program on the editor fixture for the whole suite.
describe('the manuscript editor', () => {
  let profile;
  let run;
  before(async () => {
    profile = makeProfile();
    run = await Run.start(profile, 'automation.html?fixture=editor');
    await run.page(until('globalThis.editorFixture'));
  });
  after(async () => {
    await run.stop();
    await profile.remove();
  });

  const open = (text, options = {}) =>
    run.page('await editorFixture.open(args[0], args[1]); editorFixture.view.focus(); return true;', text, options);

  it('leaves a composition alone until it settles, with the candidate window on the caret line', async () => {
    // Composed on an empty last line, "# zhong" would turn the line into a
    // heading, larger, if the decorations were built again meanwhile.
    const text = 'Title\n\nSome **bold** words\n';
    await open(text, { caret: text.length });
    const caretLine = `
      const view = editorFixture.view;
      const head = view.state.selection.main.head;
      const at = view.domAtPos(head).node;
      const line = (at.nodeType === 1 ? at : at.parentElement).closest('.cm-line');`;
    await run.hook('ime', JSON.stringify({ preedit: '# zhong' }));
    const during = await run.page(`
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
      ${caretLine}
      const caret = view.coordsAtPos(head);
      const box = line.getBoundingClientRect();
      return { doc: view.state.doc.toString(), shown: line.textContent, composing: editorFixture.composing(),
               heading: line.classList.contains('md-heading-one'), events: [...editorFixture.events],
               caret: { left: caret.left, top: caret.top }, line: { top: box.top, bottom: box.bottom }, scrollY: window.scrollY };`);
    assert.equal(during.doc, `${text}# zhong`);
    assert.equal(during.shown, '# zhong', 'the preedit is on the caret line');
    assert.equal(during.composing, true);
    assert.equal(during.heading, false, 'decorations only mapped while composing');
    assert.deepEqual(during.events, ['composing true']);
    assert.equal(during.scrollY, 0);

    const { area } = await run.hook('ime', '{}');
    assert.ok(area, 'the view told the input method where the caret is');
    assert.ok(Math.abs(area.x - during.caret.left) <= 2, `candidate x ${area.x}, caret ${during.caret.left}`);
    assert.ok(area.y >= during.line.top - 1 && area.y + area.height <= during.line.bottom + 1,
      `candidate ${area.y}+${area.height} within the caret line ${during.line.top}..${during.line.bottom}`);

    await run.hook('ime', JSON.stringify({ commit: '# zhong' }));
    const settled = await run.page(`
      ${waitIn('!editorFixture.composing()')}
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      ${caretLine}
      return { doc: view.state.doc.toString(), events: [...editorFixture.events], heading: line.classList.contains('md-heading-one') };`);
    assert.equal(settled.doc, `${text}# zhong`);
    assert.equal(settled.heading, true, 'restyled after the settle step');
    assert.deepEqual(settled.events, ['composing true', 'composing false']);
  });

  it('ends a composition when the window loses focus', async () => {
    await open('abc', { caret: 3 });
    await run.hook('ime', JSON.stringify({ preedit: 'de' }));
    const state = await run.hook('ime', JSON.stringify({ window: 'out' }));
    await run.hook('ime', JSON.stringify({ window: 'in' }));
    assert.equal(state.composing, false);
    const after = await run.page(until('!editorFixture.composing()', '[...editorFixture.events]'));
    assert.deepEqual(after.slice(0, 2), ['composing true', 'composing false']);
    assert.ok(after.includes('blur'));
  });

  it('keeps the caret line at the middle while typing in typewriter mode', async () => {
    // Typed in the middle of the text: below its last line there is less
    // than half a window to scroll into.
    const text = Array.from({ length: 400 }, (_, i) => `Line ${i + 1} of the chapter.`).join('\n');
    await open(text, { caret: text.indexOf('\n', text.indexOf('Line 100 ')), typewriter: true });
    const distances = [];
    for (let i = 0; i < 200; i++) {
      await run.keys('\uE007', String.fromCharCode(97 + (i % 26)));
      distances.push(await run.page(`
        // The view scrolls in the frame after the key; measured after it.
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const view = editorFixture.view;
        const caret = view.coordsAtPos(view.state.selection.main.head);
        const scroller = view.scrollDOM.getBoundingClientRect();
        return caret.top - scroller.top - scroller.height / 2;`));
    }
    const lines = await run.page('return editorFixture.view.state.doc.lines;');
    assert.equal(lines, 600);
    const off = distances.map((d, line) => [line, d]).filter(([, d]) => Math.abs(d) > 6);
    assert.equal(off.length, 0, `caret line away from the middle after typed lines (line, px): ${off.slice(0, 5).join('; ')}`);
  });

  it('selects and cuts all of a 5 MB text with the window keys Ctrl+A and Ctrl+X', async () => {
    const length = await run.page(`
      const line = '他收拾行囊出了门，*天色将明*。Line of a long chapter, with **strong** words.';
      const lines = [];
      for (let size = 0; size <= 5_000_000; size += lines[lines.length - 1].length + 1) lines.push(lines.length % 50 ? line : '## Part ' + lines.length);
      const text = lines.join('\\n');
      await editorFixture.open(text, { caret: 0 });
      editorFixture.view.focus();
      return text.length;`);
    assert.ok(length > 5_000_000);
    await run.hook('key', '<Control>a');
    const selected = await run.page(until('editorFixture.view.state.selection.main.to - editorFixture.view.state.selection.main.from === ' + length,
      'editorFixture.view.state.selection.main.to'));
    assert.equal(selected, length);
    await run.hook('key', '<Control>x');
    assert.equal(await run.page(until('editorFixture.view.state.doc.length === 0', 'editorFixture.view.state.doc.length')), 0);
  });

  for (const [address, target] of [
    ['https://example.org/a', 'https://example.org/a'],
    ['www.example.org', 'https://www.example.org'],
  ]) {
    it(`turns a selected word into a link when ${address} is pasted with Ctrl+V`, async () => {
      const text = 'see the site here';
      await open(text);
      await run.page('editorFixture.view.dispatch({ selection: { anchor: 8, head: 12 } }); return true;');
      await run.hook('clipboard', address);
      await run.hook('key', '<Control>v');
      const doc = await run.page(until(`editorFixture.view.state.doc.length !== ${text.length}`, 'editorFixture.view.state.doc.toString()'));
      assert.equal(doc, `see the [site](${target}) here`);
    });
  }

  it('leaves Ctrl+M to the window menu and switches Tab with Shift+Alt+M', async () => {
    await open('text');
    await run.page(`
      globalThis.keysSeen = [];
      globalThis.menuSeen = [];
      window.addEventListener('keydown', (e) => keysSeen.push((e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '') + e.key), true);
      globalThis.__velloma.listen('reredi-menu', (id) => menuSeen.push(id));
      return true;`);
    const before = await run.page('return editorFixture.view.inputState.tabFocusMode;');
    await run.hook('key', '<Control>m');
    await run.hook('key', '<Shift><Alt>m');
    const seen = await run.page(until('keysSeen.length > 0 && menuSeen.length > 0',
      '({ keys: keysSeen, menu: menuSeen, tab: editorFixture.view.inputState.tabFocusMode })'));
    assert.deepEqual(seen.menu, ['minimize'], 'Ctrl+M is the menu\'s Minimize');
    assert.deepEqual(seen.keys.filter((k) => /^Ctrl\+/.test(k)), [], 'Ctrl+M never reaches the page');
    assert.equal(before, -1);
    assert.equal(seen.tab, 0, 'Shift+Alt+M switched Tab to moving focus');
  });
});
