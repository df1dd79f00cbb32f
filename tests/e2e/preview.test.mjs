// Journeys through the page preview (the "DOCX" view) in the real program,
// with the command log on standard error: rows drawn no wider than the core
// laid them out, in the face the core measured with; the frames of a long
// manuscript; continuous display; a double-click back to the text; one
// layout after a burst of size changes in the typesetting panel, and a text
// style from the panel on a passage chosen on a page.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { profileWith, Run, startDisplay } from './harness.mjs';
import { until as pageUntil, check } from './page_scripts.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

const keys = { control: '\uE009', enter: '\uE007' };

const until = (condition, value = 'true', ms = 20_000) => pageUntil(condition, value, ms);

// The command log's lines ("call NAME MS", "done NAME MS ok|error") and the
// traces, in order.
const log = (run) => run.stderr().split('\n').filter((line) => /^(call|done|trace:) /.test(line));

// Loads the workbench (again) and waits for its tree and the welcome letter.
async function load(run) {
  await check(run, until("document.querySelector('.tree-row[data-tree-rel]:not([data-tree-rel=\"\"])') && " +
    "document.querySelector('.cm-content')"));
}

const ready = "document.querySelector('.word-preview')?.dataset.ready === 'true'";

// Opens a manuscript of the managed folder and shows it in the DOCX view.
async function preview(run, rel) {
  await check(run, `document.querySelector('.tree-row[data-tree-rel="${rel}"]').click(); return true;`);
  await check(run, until(`document.querySelector('.tree-row.selected[data-tree-rel="${rel}"]') && document.querySelector('.cm-content')`));
  await check(run, `document.querySelector('[data-format="word"]').click(); return true;`);
  await check(run, until(ready));
}

// Goes to a 1-based page with the page field, as typed.
async function goTo(run, page) {
  await check(run, `document.querySelector('.page-navigation input').focus(); return true;`);
  await run.keys(...String(page), keys.enter);
  await check(run, until(`${ready} && document.querySelector('.paper-frame[data-page="${page}"] .paper-line')`));
}

async function withRun(files, journey) {
  const profile = profileWith(files);
  const run = await Run.start(profile);
  try {
    await load(run);
    await journey(run, profile);
  } finally {
    await run.stop();
    await profile.remove();
  }
}

// The rows of the given pages as drawn: for each, the width the core broke
// it to (its column less a first row's indent) and, measured on screen in
// paper pixels, its ink (the text without the white space that hangs at its
// end) and, for a justified row, where its last unit ends.
const measureRows = `
  const [pages] = args;
  const rows = [];
  for (const page of pages) {
    const frame = document.querySelector('.paper-frame[data-page="' + page + '"]');
    const paper = frame.querySelector('.word-paper');
    const box = paper.getBoundingClientRect();
    const width = parseFloat(paper.style.width);
    const scale = box.width / width;
    for (const line of frame.querySelectorAll('.paper-line')) {
      const margin = parseFloat(line.style.right);
      const indent = parseFloat(line.style.left) - margin;
      const texts = [];
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) texts.push(walker.currentNode);
      let ink = 0;
      const last = texts.findLastIndex((node) => /\\S/.test(node.data));
      if (last >= 0) {
        const range = document.createRange();
        range.setStart(texts[0], 0);
        range.setEnd(texts[last], texts[last].data.search(/\\s*$/));
        ink = range.getBoundingClientRect().width / scale;
      }
      const justified = line.dataset.align === 'justify' && line.dataset.last === 'false';
      rows.push({
        page, text: line.textContent, level: Number(line.dataset.level), bold: !!line.dataset.runs?.includes('"bold":true'),
        justified, units: justified ? line.children.length : 0,
        core: width - 2 * margin - indent, ink,
        end: justified ? (line.lastElementChild.getBoundingClientRect().right - box.left) / scale : null,
        margin: width - margin,
      });
    }
  }
  return rows;`;

// A manuscript of a few pages: Chinese, Latin and mixed paragraphs,
// headings of three levels, bold runs; only characters the face has.
function sampleText() {
  const chinese = '他收拾行囊出了门，天色将明，路上行人稀少。远处传来几声鸡鸣，山间的雾气还没有散去，石板路湿漉漉的，映着灰白的天光。';
  const latin = 'The morning was grey and still; a cart rattled past the inn, and the driver, wrapped in a heavy coat, raised his whip in greeting to nobody in particular.';
  const mixed = '他在笔记本上写下 Chapter 12 的提纲：first the storm, 然后是 a long silence，最后是 2024 年的春天（“再见”）。';
  const bold = '这一段有**加粗的文字**和 **bold words** 混在一起，还有普通的句子，**整整一句都是粗体，一直写到这一行放不下为止才结束**。';
  const parts = [];
  for (let i = 1; i <= 6; i++) {
    parts.push(`# 第${i}章 远行的人在天亮以前出发，走过长长的石板路`);
    parts.push(chinese.repeat(3), latin, mixed.repeat(2));
    parts.push(`## A heading in Latin letters, long enough to need a second row on the page ${i}`);
    parts.push(bold.repeat(2), latin.repeat(2));
    parts.push(`### 混合的 heading 第 ${i} 节`);
    parts.push(mixed + chinese, bold);
  }
  return parts.join('\n') + '\n';
}

// Chinese paragraphs over at least 60 pages, with a Latin word now and then.
function longText() {
  const lines = [];
  for (let i = 0; i < 830; i++) lines.push(`第${i}段，他收拾行囊出了门，天色将明，路上行人稀少，word${i} 在风里。远处传来几声鸡鸣，山间的雾气还没有散去。`);
  return lines.join('\n') + '\n';
}

describe('the page preview', () => {
  it('draws rows no wider than the core laid them out, and spreads justified rows to the right margin', async () => {
    await withRun({ 'sample.md': sampleText() }, async (run) => {
      await check(run, "localStorage.setItem('velloma11.wordZoom', '1'); return true;");
      await preview(run, 'sample.md');
      const total = await check(run, "return Number(document.querySelector('.page-total').textContent.slice(2));");
      assert.ok(total >= 4, `${total} pages`);
      const pages = [1, 2, 3, 4];
      const drawn = async () => {
        const rows = [];
        for (const page of pages) {
          await goTo(run, page);
          rows.push(...(await check(run, measureRows, [page])));
        }
        return rows;
      };

      const left = await drawn();
      const full = left.filter((row) => row.ink > row.core - 40);
      assert.ok(full.length > 40, `${full.length} full rows`);
      for (const kind of ['heading', 'bold', 'latin', 'chinese']) {
        const some = full.filter((row) =>
          kind === 'heading' ? row.level > 0 : kind === 'bold' ? row.bold : kind === 'latin' ? /^[\x20-\x7e]+$/.test(row.text) : /^[^\x20-\x7e]+$/.test(row.text));
        assert.ok(some.length > 0, `full rows of ${kind}`);
      }
      const wide = left.filter((row) => row.ink > row.core + 1);
      assert.deepEqual(wide, [], 'rows wider than the core measured');

      // Justified: every row but a paragraph's last spreads to the margin.
      await check(run, `
        const prefs = JSON.parse(localStorage.getItem('velloma11.prefs') ?? '{}');
        localStorage.setItem('velloma11.prefs', JSON.stringify({ ...prefs, align: 'justify' }));
        return true;`);
      await run.call('POST', `${run.session}/url`, { url: 'velloma://localhost/index.html' });
      await load(run);
      await preview(run, 'sample.md');
      const justified = await drawn();
      const spread = justified.filter((row) => row.justified);
      assert.ok(spread.length > 40, `${spread.length} justified rows`);
      const short = spread.filter((row) => row.units < 2 || Math.abs(row.end - row.margin) > 1);
      assert.deepEqual(short, [], 'justified rows that do not end at the right margin');
      const overflowing = justified.filter((row) => !row.justified && row.ink > row.core + 1);
      assert.deepEqual(overflowing, [], 'rows wider than the core measured');
    });
  });

  describe('a 60-page manuscript', () => {
    const text = longText();
    let profile;
    let run;
    before(async () => {
      profile = profileWith({ 'long.md': text });
      run = await Run.start(profile);
      await load(run);
      await preview(run, 'long.md');
    });
    after(async () => {
      await run?.stop();
      await profile?.remove();
    });

    it('never has more than 16 frames, however far it is scrolled', async () => {
      await check(run, `
        const stage = document.querySelector('.word-stage');
        const frames = () => document.querySelectorAll('.paper-frame').length;
        globalThis.scrolled = { most: frames(), missing: [], top: 0 };
        globalThis.scrolled.observer = new MutationObserver(() => {
          scrolled.most = Math.max(scrolled.most, frames());
        });
        scrolled.observer.observe(stage, { childList: true, subtree: true });
        return true;`);
      // A stage's height at a time, a few steps per script, to the end.
      for (let done = false; !done;) {
        done = await check(run, `
          const stage = document.querySelector('.word-stage');
          const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          for (let step = 0; step < 10; step++) {
            const end = stage.scrollHeight - stage.clientHeight;
            scrolled.top = Math.min(end, scrolled.top + stage.clientHeight);
            stage.scrollTop = scrolled.top;
            await frame();
            await frame();
            const page = document.querySelector('.page-navigation input').value;
            if (!document.querySelector('.paper-frame[data-page="' + page + '"]')) scrolled.missing.push(page);
            if (scrolled.top >= end) return true;
          }
          return false;`);
      }
      const result = await check(run, `
        // The page number follows the last scroll a frame or so later.
        const total = () => document.querySelector('.page-total').textContent.slice(2);
        for (let i = 0; i < 100 && document.querySelector('.page-navigation input').value !== total(); i++) {
          await new Promise((r) => setTimeout(r, 20));
        }
        scrolled.observer.disconnect();
        return { total: Number(document.querySelector('.page-total').textContent.slice(2)), most: scrolled.most,
          missing: scrolled.missing, last: document.querySelector('.page-navigation input').value,
          frames: [...document.querySelectorAll('.paper-frame')].map((f) => Number(f.dataset.page)) };`);
      assert.ok(result.total >= 60, `${result.total} pages`);
      assert.ok(result.most <= 16 && result.most >= 3, `${result.most} frames at most`);
      assert.deepEqual(result.missing, []);
      assert.equal(Number(result.last), result.total);
      assert.ok(result.frames.includes(result.total));
    });

    it('keeps the page at the top when the display turns continuous', async () => {
      const top = `(() => {
        const stage = document.querySelector('.word-stage').getBoundingClientRect();
        const at = document.elementFromPoint(stage.left + stage.width / 2, stage.top + 24);
        return at?.closest('.paper-frame')?.dataset.page;
      })()`;
      await goTo(run, 5);
      assert.equal(await check(run, `return ${top};`), '5');
      await check(run, `document.querySelector('[data-display="continuous"]').click(); return true;`);
      const shown = await check(run, until(`document.querySelector('.word-preview').dataset.display === 'continuous'`,
        `({ top: ${top}, field: document.querySelector('.page-navigation input').value,
            stored: localStorage.getItem('velloma11.wordDisplay') })`));
      assert.deepEqual(shown, { top: '5', field: '5', stored: '"continuous"' });
      await check(run, `document.querySelector('[data-display="paged"]').click(); return true;`);
      assert.equal(await check(run, until(`document.querySelector('.word-preview').dataset.display === 'paged'`, top)), '5');
    });

    it('puts the caret at the double-clicked spot of page 3', async () => {
      await goTo(run, 3);
      const spot = await check(run, `
        const rows = [...document.querySelectorAll('.paper-frame[data-page="3"] .paper-line')].filter((row) => row.textContent.length > 10);
        const row = rows[4];
        row.scrollIntoView({ block: 'center' });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const box = row.getBoundingClientRect();
        globalThis.picked = null;
        document.addEventListener('dblclick', () => {
          globalThis.picked = { word: document.getSelection().toString(), from: Number(row.dataset.from), units: Number(row.dataset.units) };
        }, { capture: true, once: true });
        return { x: box.left + box.width / 3, y: box.top + box.height / 2 };`);
      await run.actions([{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', x: Math.round(spot.x), y: Math.round(spot.y), duration: 0 },
          { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
          { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
      }]);
      const picked = await check(run, until(`globalThis.picked && document.querySelector('.editor-host').dataset.mode === 'edit'`, 'globalThis.picked'));
      assert.ok(picked.word.trim().length > 0, 'a word was picked');
      const key = 'velloma11.caret.' + JSON.stringify(['managed', 'long.md']);
      // The word selected on the page is the editor's selection, and its end
      // is stored as the caret when the jump into the editor comes late; the
      // jump's caret follows it.
      const stored = async () => {
        const value = await check(run, `return localStorage.getItem(${JSON.stringify(key)});`);
        return value === null ? -1 : Number(value);
      };
      const atWord = (at) => at >= 0 && text.slice(at, at + picked.word.length) === picked.word;
      let caret = await stored();
      for (let i = 0; i < 150 && !atWord(caret); i++) {
        await new Promise((r) => setTimeout(r, 100));
        caret = await stored();
      }
      assert.ok(caret >= picked.from && caret < picked.from + picked.units, `caret ${caret} in the row from ${picked.from}`);
      assert.equal(text.slice(caret, caret + picked.word.length), picked.word);
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal(await stored(), caret, 'the caret stays');
      const editor = await check(run, `return { hidden: document.querySelector('.editor-host').hidden,
        editable: document.querySelector('.cm-content').contentEditable };`);
      assert.deepEqual(editor, { hidden: false, editable: 'true' });
    });
  });

  describe('with the typesetting panel', () => {
    const text = '第一段文字。\n第二段落的文字在这里。\n第三段。\n';
    let profile;
    let run;
    before(async () => {
      profile = profileWith({ 'a.md': text });
      run = await Run.start(profile);
      await load(run);
      await preview(run, 'a.md');
      await check(run, `document.querySelector('.editor-bar [aria-controls="type-inspector"]').click(); return true;`);
      await check(run, until(`document.querySelector('[aria-label="增大字号"]')`));
    });
    after(async () => {
      await run?.stop();
      await profile?.remove();
    });

    it('lays out once after a burst of size changes and releases the job it replaced', async () => {
      const trace = (name) => `{ const x = new XMLHttpRequest(); x.open('POST', '/automation/trace', false); x.send(${JSON.stringify(name)}); }`;
      // The page's clock times the layout request against the last change.
      await check(run, `
        ${trace('burst')}
        const original = window.fetch;
        window.fetch = (url, init) => {
          if (String(url).endsWith('/ipc/prepare_word')) globalThis.preparedAt ??= performance.now();
          return original(url, init);
        };
        for (let i = 0; i < 4; i++) {
          document.querySelector('[aria-label="增大字号"]').click();
          globalThis.changedAt = performance.now();
          await new Promise((r) => setTimeout(r, 20));
        }
        return true;`);
      // The body size went from 19 to 23 (23.333 px, in half-points).
      await check(run, until(`${ready} && parseFloat(document.querySelector('.paper-line[data-level="0"]').style.fontSize) > 23`));
      await new Promise((r) => setTimeout(r, 500));
      const lines = log(run);
      const after = lines.slice(lines.indexOf('trace: burst'));
      const calls = (name) => after.filter((line) => line.startsWith(`call ${name} `));
      assert.equal(calls('prepare_word').length, 1, after.join('\n'));
      assert.equal(calls('release_word').length, 1, after.join('\n'));
      assert.ok(after.indexOf(calls('release_word')[0]) < after.indexOf(calls('prepare_word')[0]));
      const delay = await check(run, 'return globalThis.preparedAt - globalThis.changedAt;');
      assert.ok(delay >= 99, `laid out ${delay} ms after the last change`);
      const answers = after.filter((line) => line.startsWith('done word_pages '));
      assert.ok(answers.length > 0 && answers.at(-1).endsWith(' ok'));
    });

    it('sets a text style on the passage chosen on a page', async () => {
      // "段落" of the second paragraph, chosen on the page.
      await check(run, `
        const row = [...document.querySelectorAll('.paper-line')].find((line) => line.textContent.startsWith('第二段落'));
        const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
        const node = walker.nextNode();
        document.getSelection().setBaseAndExtent(node, 2, node, 4);
        return true;`);
      await check(run, until(`document.querySelector('[data-style="bold"]') && !document.querySelector('[data-style="bold"]').closest('fieldset').disabled`));
      await check(run, `document.querySelector('[data-style="bold"]').click(); return true;`);
      const shown = await check(run, until(`document.querySelector('.editor-host').dataset.mode === 'edit'`,
        `[...document.querySelectorAll('.cm-line')].map((line) => line.textContent)`));
      assert.deepEqual(shown.slice(0, 3), ['第一段文字。', '第二**段落**的文字在这里。', '第三段。']);
    });
  });
});
