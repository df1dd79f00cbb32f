// Journeys through the stylesheet and the shared components on the test
// page: themes and sizes as the engine computes them, the width queries,
// Escape and clicks on a modal sheet over a full-pane page, a column width
// dragged and kept across a restart (also at GDK_SCALE=2), and the fonts
// the web process finds for the typesetting's faces.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Run, makeProfile, startDisplay } from './harness.mjs';
import { decodePng } from './png.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

const frame = (query = '') => `automation.html?fixture=frame${query}`;

async function withPage(profile, page, body) {
  const run = await Run.start(profile, page);
  try {
    // Rendered, and two frames later the components' effects have run too
    // (a sheet shown, a stored width applied), however busy the machine.
    await run.page(`
      for (let i = 0; i < 200 && !document.querySelector('.workbench'); i++) await new Promise((r) => setTimeout(r, 20));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    return await body(run);
  } finally {
    await run.stop();
  }
}

// Waits in the page until `condition` (an expression) holds: sheets open and
// close in effects, a moment after the event that asks for them.
function until(run, condition) {
  return run.page(`for (let i = 0; i < 250 && !(${condition}); i++) await new Promise((r) => setTimeout(r, 20));`);
}

async function onFreshPage(page, body) {
  const profile = makeProfile();
  try {
    return await withPage(profile, page, body);
  } finally {
    await profile.remove();
  }
}

// A computed colour as [r, g, b] in 0..255, from rgb() or color(srgb ...).
const colourReader = `
  const rgb = (text) => {
    let m = text.match(/^rgba?\\(([^)]*)\\)/);
    if (m) return m[1].split(/[ ,/]+/).filter(Boolean).slice(0, 3).map(Number);
    m = text.match(/^color\\(srgb ([^)]*)\\)/);
    if (m) return m[1].split(/[ /]+/).filter(Boolean).slice(0, 3).map((v) => Math.round(Number(v) * 255));
    return text;
  };
  const css = (selector, property, pseudo) => getComputedStyle(document.querySelector(selector), pseudo).getPropertyValue(property);
  const colour = (selector, property = 'background-color') => rgb(css(selector, property));`;

const hex = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));

function near(actual, expected, what) {
  assert.ok(Array.isArray(actual), `${what}: ${actual}`);
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) <= 1), `${what}: ${actual} is not ${expected}`);
}

describe('the stylesheet', () => {
  it('shows day, night, and the grey palette on the wide page in night beside the green-tinted night', async () => {
    await onFreshPage(frame('&page=wide&inspector=1'), async (run) => {
      const read = () => run.page(`${colourReader}
        return { scheme: css(':root', 'color-scheme'), paper: colour('body'), side: colour('.sidebar'), mid: colour('.middle'),
                 ink: colour('body', 'color'), writing: colour('.writing'), page: colour('.workspace-page'),
                 pageText: colour('.workspace-page', 'color'), create: colour('.sidebar-action.create'),
                 accent: rgb(css('.type-panel input[type=range]', 'accent-color')) };`);
      const day = await read();
      assert.equal(day.scheme, 'light');
      near(day.paper, hex('#fdfdfb'), 'day paper');
      near(day.side, hex('#f1f2ef'), 'day sidebar');
      near(day.mid, hex('#f8f9f6'), 'day middle');
      near(day.ink, hex('#202522'), 'day ink');
      near(day.page, hex('#fafafa'), 'day wide page');
      near(day.pageText, hex('#232323'), 'day wide page text');
      near(day.accent, hex('#304f3f'), 'range inputs take the accent');
      // The create button: 6% ink mixed into the sidebar colour.
      near(day.create, hex('#202522').map((ink, i) => Math.round(0.06 * ink + 0.94 * hex('#f1f2ef')[i])), 'color-mix');

      await run.script(`document.documentElement.dataset.theme = 'night'; return true;`);
      const night = await read();
      assert.equal(night.scheme, 'dark');
      near(night.paper, hex('#202320'), 'night paper');
      near(night.side, hex('#181b19'), 'night sidebar');
      near(night.writing, hex('#202320'), 'night writing column');
      near(night.ink, hex('#f1f3f0'), 'night ink');
      near(night.page, hex('#202020'), 'night wide page');
      near(night.pageText, hex('#f2f2f2'), 'night wide page text');
      near(night.accent, hex('#bdd8c3'), 'night accent');

      await run.script(`document.documentElement.dataset.theme = 'dusk'; return true;`);
      near((await read()).paper, hex('#fdfdfb'), 'any other theme is day');
    });
  });

  it('draws the typesetting slider: the track filled up to its progress, a round thumb on the panel colour', async () => {
    await onFreshPage(frame('&inspector=1'), async (run) => {
      const box = await run.page(`
        for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
        const r = document.querySelector('.type-panel input[type=range]').getBoundingClientRect();
        return { left: r.left, width: r.width, y: Math.round(r.top + r.height / 2), ratio: devicePixelRatio };`);
      const shot = decodePng(await run.call('GET', `${run.session}/screenshot`));
      const at = (fraction) => shot.at(Math.round(box.left + box.width * fraction), box.y);
      near(at(0.08), hex('#38413b'), 'the track before the progress in --soft');
      near(at(0.9), hex('#dde1da'), 'the track after it in --line');
      near(at(0.35), hex('#ffffff'), 'the thumb on --panel');
    });
  });

  it('makes the large size change only the three size properties and what uses them', async () => {
    await onFreshPage(frame('&inspector=1'), async (run) => {
      const snapshot = () => run.page(`
        const root = getComputedStyle(document.documentElement);
        const props = ['--paper', '--side', '--mid', '--ink', '--soft', '--mute', '--line', '--hover', '--pick', '--accent',
          '--panel', '--select', '--ui-text', '--ui-control', '--ui-small'];
        const all = [...document.querySelectorAll('.workbench *')];
        return {
          root: Object.fromEntries(props.map((p) => [p, root.getPropertyValue(p).trim()])),
          fonts: all.map((e) => parseFloat(getComputedStyle(e).fontSize)),
          fixed: ['.tool', '.tree-row', '.doc-card-row', '.editor-bar', '.places button', '.type-panel']
            .map((s) => { const r = document.querySelector(s).getBoundingClientRect(); return [s, r.width, r.height]; }),
          editor: getComputedStyle(document.querySelector('.cm-scroller')).fontSize,
        };`);
      await until(run, `document.documentElement.dataset.theme && document.querySelector('.type-panel') && document.querySelector('.cm-scroller')`);
      const standard = await snapshot();
      await run.script(`document.documentElement.dataset.uiSize = 'large'; return true;`);
      const large = await snapshot();
      assert.deepEqual(
        Object.fromEntries(Object.entries(large.root).filter(([p, v]) => standard.root[p] !== v)),
        { '--ui-text': '17px', '--ui-control': '16px', '--ui-small': '15px' },
      );
      assert.deepEqual([standard.root['--ui-text'], standard.root['--ui-control'], standard.root['--ui-small']], ['15px', '14px', '13px']);
      const grown = standard.fonts.map((size, i) => large.fonts[i] - size);
      assert.ok(grown.every((d) => d === 0 || d === 2), `font sizes change by 2px or not at all: ${[...new Set(grown)]}`);
      assert.ok(grown.filter((d) => d === 2).length > 10, 'the interface text grows');
      assert.equal(large.editor, '19px', 'the editor keeps the writer\'s size');
      const fixed = (s) => s.fixed.filter(([sel]) => sel !== '.places button' && sel !== '.type-panel');
      assert.deepEqual(fixed(large), fixed(standard), 'fixed boxes keep their size');
    });
  });

  it('puts the view switch on a second row in a 250 px writing column, and hides the save state below 450 px', async () => {
    await onFreshPage(frame(), async (run) => {
      const layout = (width) => run.page(`
        const writing = document.querySelector('.writing');
        writing.style.flex = ${JSON.stringify(width ? 'none' : '')};
        writing.style.width = ${JSON.stringify(width ? `${width}px` : '')};
        const box = (s) => document.querySelector(s).getBoundingClientRect();
        return { bar: box('.editor-bar').height, left: box('.left-tools').bottom, tabs: box('.format-tabs').top,
                 tabsLeft: box('.format-tabs').left, tabsRight: box('.format-tabs').right, right: box('.right-tools').top,
                 save: getComputedStyle(document.querySelector('.save-state')).display,
                 padding: getComputedStyle(document.querySelector('.editor-bar')).paddingLeft };`);
      const wide = await layout(0);
      assert.equal(wide.bar, 48);
      assert.ok(wide.tabs < wide.left, 'one row when wide');
      assert.notEqual(wide.save, 'none');
      const narrow = await layout(250);
      assert.ok(narrow.tabs >= narrow.left, `the switch below the groups: ${JSON.stringify(narrow)}`);
      assert.ok(narrow.bar > 48, 'the bar grows to two rows');
      assert.equal(narrow.save, 'none');
      assert.equal(narrow.padding, '4px');
      const middle = await layout(420);
      assert.equal(middle.save, 'none');
      assert.ok(middle.tabs < middle.left, 'one row at 420 px');
      assert.equal((await layout(500)).padding, '7px');
    });
  });

  it('shows the empty title placeholder by language, in edit mode only, and hides the markers', async () => {
    await onFreshPage(frame(), async (run) => {
      const read = () => run.page(`${colourReader}
        return { before: css('.title-empty', 'content', '::before'), marker: [css('.md-marker', 'font-size'), css('.md-marker', 'opacity')],
                 bottom: css('.cm-content', 'padding-bottom'), height: innerHeight };`);
      const zh = await read();
      assert.equal(zh.before, '"文稿标题"');
      assert.deepEqual(zh.marker, ['0px', '0']);
      assert.ok(Math.abs(parseFloat(zh.bottom) - zh.height * 0.38) < 0.1, `bottom padding 38vh: ${zh.bottom}`);
      await run.script(`document.documentElement.lang = 'en'; return true;`);
      assert.equal((await read()).before, '"Manuscript title"');
      await run.script(`document.querySelector('.editor-host').dataset.mode = 'md'; return true;`);
      assert.match((await read()).before, /^(none|normal)$/);
    });
  });

  it('measures a Latin sample in "PingFang SC" as in "Noto Sans CJK SC", unlike "DejaVu Sans"', async () => {
    await onFreshPage(frame(), async (run) => {
      const widths = await run.page(`
        const sample = 'The quick brown fox jumps over the lazy dog 0123456789';
        await document.fonts.ready;
        return Object.fromEntries(['PingFang SC', 'Noto Sans CJK SC', 'DejaVu Sans'].map((family) => {
          const span = document.createElement('span');
          span.style.font = '40px "' + family + '"';
          span.style.whiteSpace = 'pre';
          span.textContent = sample;
          document.body.append(span);
          const width = span.getBoundingClientRect().width;
          span.remove();
          return [family, width];
        }));`);
      assert.ok(Math.abs(widths['PingFang SC'] - widths['Noto Sans CJK SC']) < 0.5, JSON.stringify(widths));
      assert.ok(Math.abs(widths['DejaVu Sans'] - widths['Noto Sans CJK SC']) > 5, JSON.stringify(widths));
    });
  });
});

describe('the shared components', () => {
  it('closes only the sheet on Escape over a full-pane page, then the page; no button starts focused', async () => {
    await onFreshPage(frame('&page=1&sheet=1'), async (run) => {
      const state = () => run.script(`
        const dialog = document.querySelector('dialog');
        return { sheet: !!dialog && dialog.open, modal: !!dialog && dialog.matches(':modal'), page: !!document.querySelector('.workspace-page'),
                 focus: document.activeElement && document.activeElement.tagName.toLowerCase() };`);
      await until(run, `document.querySelector('dialog[open]')`);
      assert.deepEqual(await state(), { sheet: true, modal: true, page: true, focus: 'dialog' });
      await run.keys('\uE00C');
      await until(run, `!document.querySelector('dialog')`);
      assert.deepEqual(await state(), { sheet: false, modal: false, page: true, focus: 'h2' }, 'the focus returns to the page');
      await run.keys('\uE00C');
      await until(run, `!document.querySelector('.workspace-page')`);
      assert.equal((await state()).page, false);
    });
  });

  it('keeps a sheet whose owner will not close it through three Escapes in a row', async () => {
    await onFreshPage(frame('&sheet=1&busy=1'), async (run) => {
      await until(run, `document.querySelector('dialog[open]')`);
      await run.keys('\uE00C', '\uE00C', '\uE00C');
      await run.page(`await new Promise((r) => setTimeout(r, 100));`);
      assert.deepEqual(await run.script(`const d = document.querySelector('dialog'); return [d.open, d.matches(':modal')];`), [true, true]);
    });
  });

  it('keeps the sheet on a click in its padding and closes it on a click beyond its box', async () => {
    await onFreshPage(frame('&sheet=1'), async (run) => {
      await until(run, `document.querySelector('dialog[open]')`);
      const box = await run.script(`const r = document.querySelector('dialog').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];`);
      await run.click(box[0] + 6, box[1] + 6);
      assert.equal(await run.script(`return !!document.querySelector('dialog[open]');`), true, 'a click in the padding');
      await run.click(box[0] - 30, box[1] + 10);
      await until(run, `!document.querySelector('dialog')`);
      assert.equal(await run.script(`return !!document.querySelector('dialog');`), false, 'a click on the backdrop');
    });
  });

  for (const scale of ['1', '2']) {
    it(`keeps a dragged sidebar width across a restart, in CSS pixels (GDK_SCALE=${scale})`, async () => {
      const profile = makeProfile();
      profile.env.GDK_SCALE = scale;
      try {
        const dragged = await withPage(profile, frame(), async (run) => {
          const before = await run.script(`
            const r = document.querySelector('.column-divider').getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2, width: document.querySelector('.sidebar').getBoundingClientRect().width,
                     ratio: devicePixelRatio };`);
          assert.equal(before.ratio, Number(scale));
          await run.drag([[before.x, before.y], [before.x + 20, before.y], [before.x + 60, before.y]]);
          const after = await run.script(`
            return { width: document.querySelector('.sidebar').getBoundingClientRect().width,
                     stored: localStorage.getItem('velloma11.sidebarWidth'),
                     now: Number(document.querySelector('.column-divider').getAttribute('aria-valuenow')) };`);
          assert.ok(Math.abs(after.width - (before.width + 60)) <= 1, `${before.width} + 60 -> ${after.width}`);
          assert.equal(after.stored, String(after.width));
          assert.equal(after.now, after.width);
          return after.width;
        });
        const restored = await withPage(profile, frame(), (run) =>
          run.script(`return document.querySelector('.sidebar').getBoundingClientRect().width;`));
        assert.equal(restored, dragged);
      } finally {
        await profile.remove();
      }
    });
  }
});
