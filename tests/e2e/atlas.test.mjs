// Journeys through the book outline and its mind maps in the real program
// (the workbench's "index.html"): the chapter map of the chapter under the
// caret and the file its rearrangement is stored in, a rearrangement made by
// a button and a drag that survives a restart, a map whose root folder went
// away that still lets the writer leave, and an export through the scripted
// save dialog that writes exactly the text the page made.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { profileWith, startDisplay } from './harness.mjs';
import { until, check, click, started, openManuscript } from './page_scripts.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

// A button of the page by its visible text or its label.
const press = (text) => `
  const button = [...document.querySelectorAll('.atlas-sheet button')]
    .find((b) => b.textContent.trim() === ${JSON.stringify(text)} || b.getAttribute('aria-label') === ${JSON.stringify(text)});
  if (!button) throw new Error('no button ' + ${JSON.stringify(text)});
  if (button.disabled) throw new Error('disabled: ' + ${JSON.stringify(text)});
  button.click();
  return true;`;

async function withRun(profile, body) {
  const run = await started(profile);
  try {
    return await body(run);
  } finally {
    await run.stop();
  }
}

const loadedText = '调整已保存到作品文件夹';
const mapStatus = "document.querySelector('.map-status')?.textContent";

// Opens the outline page from the places bar and shows the book map.
async function openBookMap(run) {
  await check(run, click('.places button[aria-label="全书大纲"]'));
  await check(run, until("document.querySelector('.atlas-tabs')"));
  await check(run, until("[...document.querySelectorAll('.atlas-tabs button')].every((b) => !b.disabled)"));
  await check(run, "[...document.querySelectorAll('.atlas-tabs button')][1].click(); return true;");
  await check(run, until(`${mapStatus} === ${JSON.stringify(loadedText)}`));
}

const branchSelector = (id) => `[data-branch=${JSON.stringify(id)}]`;

// The middle of a branch's box in viewport pixels.
const centreOf = (run, id) => check(run, `
  const box = document.querySelector(${JSON.stringify(branchSelector(id))}).querySelector('rect').getBoundingClientRect();
  return [box.x + box.width / 2, box.y + box.height / 2];`);

// The labels of a branch's children as drawn, top to bottom.
const childrenOf = (run, id) => check(run, `
  const parent = document.querySelector(${JSON.stringify(branchSelector(id))});
  const placed = [...document.querySelectorAll('[data-branch]')].map((g) => {
    const [x, y] = g.getAttribute('transform').match(/[\\d.]+/g).map(Number);
    return { id: g.dataset.branch, label: g.getAttribute('aria-label'), x, y };
  });
  const [px] = parent.getAttribute('transform').match(/[\\d.]+/g).map(Number);
  // Children stand one column right of their parent, between it and the
  // next branch of its own column or further left.
  const own = placed.find((p) => p.id === ${JSON.stringify(id)});
  const after = placed.slice(placed.indexOf(own) + 1);
  const end = after.findIndex((p) => p.x <= px);
  return (end < 0 ? after : after.slice(0, end)).filter((p) => p.x === px + 265).map((p) => p.label);`);

function blake3(text) {
  const run = spawnSync('b3sum', ['--no-names'], { input: text });
  assert.equal(run.status, 0, String(run.stderr));
  return String(run.stdout).trim();
}

describe('chapter maps', () => {
  it('maps the chapter under the caret and stores its rearrangement under a key naming its heading', async () => {
    const profile = profileWith({
      'one.md': '# 第一章 出发\n\n甲在路上。\n\n乙在桥头。\n\n# 第二章 归来\n\n丙回到家。\n\n丁在门口。\n',
    });
    try {
      await withRun(profile, async (run) => {
        await openManuscript(run, 'one.md');
        await check(run, click('[data-action=chapter]'));
        await check(run, until(`${mapStatus} === ${JSON.stringify(loadedText)}`));
        const shown = await check(run, `return {
          chapter: document.querySelector('select[aria-label="选择章节"]').selectedOptions[0].text,
          manuscript: document.querySelector('select[aria-label="选择文稿"]').value,
          branches: [...document.querySelectorAll('[data-branch]')].map((g) => g.getAttribute('aria-label')) };`);
        assert.deepEqual(shown, {
          chapter: '\u3000第二章 归来',
          manuscript: '["managed","one.md"]',
          branches: ['第二章 归来', '丙回到家。', '丁在门口。'],
        });

        // Rename the root by typing into the title field and pressing Return.
        await check(run, "const field = document.querySelector('.node-panel input'); field.focus(); field.select(); return true;");
        await run.keys(...'Homeward');
        await run.keys('\uE007');
        await check(run, until(`document.querySelector(${JSON.stringify(branchSelector('root'))}).getAttribute('aria-label') === 'Homeward' && ${mapStatus} === ${JSON.stringify(loadedText)}`));
        const heading = JSON.stringify(['heading', 'one.md', 1, '第二章 归来', 1]);
        const key = JSON.stringify(['chapter', 'one.md', heading]);
        const file = join(profile.managed, '.novel', 'maps', `${blake3(key)}.json`);
        assert.ok(existsSync(file), 'the map file is named by the digest of its key');
        assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), {
          version: 1,
          key,
          changes: { labels: { root: 'Homeward' }, parents: {}, order: {}, added: {}, hidden: [] },
        });
      });
    } finally {
      await profile.remove();
    }
  });
});

describe('book maps', () => {
  it('keeps a rearrangement made by a button and by a drag across a restart', async () => {
    const profile = profileWith({ 'a.md': 'Alpha\n', 'b.md': 'Beta\n', 'c.md': 'Gamma\n' });
    try {
      const a = '["file","a.md"]';
      const b = '["file","b.md"]';
      const c = '["file","c.md"]';
      await withRun(profile, async (run) => {
        await openBookMap(run);
        assert.deepEqual((await childrenOf(run, 'root')).slice(0, 3), ['Alpha', 'Beta', 'Gamma']);
        await run.click(...(await centreOf(run, b)));
        await check(run, until(`document.querySelector(${JSON.stringify(branchSelector(b))}).classList.contains('selected')`));
        await check(run, press('上移节点'));
        await check(run, until(`${mapStatus} === ${JSON.stringify(loadedText)} && document.querySelector('.map-edge')`));
        const [from, to] = [await centreOf(run, c), await centreOf(run, a)];
        await run.drag([from, [from[0] + 4, from[1] + 4], [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2], to]);
        await check(run, until(`${mapStatus} === ${JSON.stringify(loadedText)} && document.querySelector(${JSON.stringify(branchSelector(a))}).getAttribute('aria-expanded') === 'true'`));
        assert.deepEqual(await childrenOf(run, a), ['Gamma']);
      });
      await withRun(profile, async (run) => {
        await openBookMap(run);
        const top = await childrenOf(run, 'root');
        assert.deepEqual(top.slice(0, 2), ['Beta', 'Alpha']);
        assert.ok(!top.includes('Gamma'));
        assert.deepEqual(await childrenOf(run, a), ['Gamma']);
      });
    } finally {
      await profile.remove();
    }
  });

  it('lets the writer leave after saving and reloading both failed because the folder went away', async () => {
    const profile = profileWith({ 'a.md': '# Alpha\n' });
    const moved = `${profile.managed}-moved`;
    // An edit whose save fails because the root's folder is gone: the page
    // holds the writer until the edit is saved or discarded.
    const failedEdit = async (run) => {
      renameSync(profile.managed, moved);
      await check(run, press('添加分支'));
      const failed = await check(run, until(`document.querySelector('.map-footer button') && ${mapStatus} !== '保存中…'`, mapStatus));
      assert.notEqual(failed, loadedText);
      assert.equal(await check(run, "return [...document.querySelectorAll('.atlas-tabs button')].every((b) => b.disabled);"), true);
      return failed;
    };
    try {
      await withRun(profile, async (run) => {
        await openBookMap(run);
        await failedEdit(run);
        await check(run, press('放弃本地调整并重载'));
        const after = await check(run, until(`${mapStatus} !== '正在加载…'`, `({
          status: ${mapStatus}, title: document.querySelector('.node-panel input').disabled,
          buttons: document.querySelectorAll('.map-footer button').length,
          tabs: [...document.querySelectorAll('.atlas-tabs button')].some((b) => b.disabled) })`));
        assert.notEqual(after.status, loadedText);
        assert.deepEqual({ ...after, status: undefined }, { status: undefined, title: true, buttons: 0, tabs: false });
        await check(run, click('.page-back'));
        await check(run, until("!document.querySelector('.atlas-sheet')"));

        // The back button pressed while held takes effect once discarded.
        renameSync(moved, profile.managed);
        await openBookMap(run);
        await failedEdit(run);
        await check(run, click('.page-back'));
        await new Promise((resolve) => setTimeout(resolve, 300));
        assert.equal(await check(run, "return !!document.querySelector('.atlas-sheet');"), true, 'held while unsaved');
        await check(run, press('放弃本地调整并重载'));
        await check(run, until("!document.querySelector('.atlas-sheet')"));
      });
    } finally {
      if (existsSync(moved)) renameSync(moved, profile.managed);
      await profile.remove();
    }
  });

  it('exports the SVG the page made, byte for byte, through the save dialog', async () => {
    const profile = profileWith({ 'a.md': '# Alpha & <Omega>\n\n## "Quoted" \u0007 part\n' });
    try {
      await withRun(profile, async (run) => {
        await openBookMap(run);
        const target = join(profile.home, 'book map.svg');
        await run.hook('dialogs', JSON.stringify([target]));
        await check(run, `
          globalThis.exported = [];
          const original = window.fetch;
          window.fetch = (url, init) => {
            if (String(url).endsWith('/ipc/export_diagram')) exported.push(JSON.parse(init.body));
            return original(url, init);
          };
          return true;`);
        await check(run, press('导出导图'));
        await check(run, until(`${mapStatus} === '导图已导出'`));
        const [sent] = await check(run, 'return exported;');
        assert.equal(sent.format, 'svg');
        assert.equal(sent.name, '文稿箱');
        assert.equal(readFileSync(target, 'utf8'), sent.content);
        assert.match(sent.content, /^<\?xml version="1\.0" encoding="UTF-8"\?>\n\n<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" /);
        assert.match(sent.content, /Alpha &amp; &lt;Omega&gt;/);
        assert.doesNotMatch(sent.content, /\u0007/);
        const lint = spawnSync('xmllint', ['--noout', target], { encoding: 'utf8' });
        assert.equal(lint.status, 0, lint.stderr);
        assert.match(run.stderr(), /dialog \{"kind":"save","title":"导出思维导图","name":"文稿箱\.svg"\}/);
      });
    } finally {
      await profile.remove();
    }
  });
});
