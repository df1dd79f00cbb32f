// Journeys of the settings, guide and shortcut pages in the real program,
// with the command log on standard error and the native dialogs answered by
// the "dialogs" hook: Night sets the document's theme and tells the native
// side; a cancelled migration leaves the page and the path as they were;
// English redraws every page at once while the language buttons keep their
// own texts; the shortcut page shows Linux's keys.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Run, makeProfile, startDisplay } from './harness.mjs';
import { until, check, commands } from './page_scripts.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

const answered = (run, name) => commands(run).filter(([what, command]) => what === 'done' && command === name).length;

// Presses the button of a settings row's segment by its text.
const press = (text) => `
  const button = [...document.querySelectorAll('.setting-segments button')].find((b) => b.textContent === ${JSON.stringify(text)});
  if (!button) throw new Error('no button ' + ${JSON.stringify(text)});
  button.click();
  return true;`;

const heading = "document.querySelector('.workspace-page h2')?.textContent";

describe('the settings, guide and shortcut pages', () => {
  let profile;
  let run;
  before(async () => {
    profile = makeProfile();
    run = await Run.start(profile);
    await check(run, until("document.querySelector('.tree-row') && document.querySelector('.cm-content')"));
    await check(run, `
      globalThis.appearances = [];
      const original = window.fetch;
      window.fetch = (url, init) => {
        if (String(url).endsWith('/ipc/appearance')) appearances.push(JSON.parse(init.body));
        return original(url, init);
      };
      return true;`);
    await run.hook('menu', 'settings');
    await check(run, until(`${heading} === '设置'`));
  });
  after(async () => {
    await run.stop();
    await profile.remove();
  });

  it('shows where the library lives; Night sets the theme and tells the native side', async () => {
    const path = await check(run, "const code = document.querySelector('.path-setting code'); return [code.textContent, code.title];");
    assert.deepEqual(path, [profile.managed, profile.managed]);
    // A deep library path is cut short in its row; the Migrate button stays on the page.
    const long = await check(run, `
      const code = document.querySelector('.path-setting code');
      const shown = code.textContent;
      code.textContent = '/home/writer/' + '很长的文件夹/'.repeat(80);
      const button = document.querySelector('.path-setting button').getBoundingClientRect();
      const row = document.querySelector('.path-setting').getBoundingClientRect();
      const result = { inside: button.right <= row.right + 0.5 && button.width > 0, cut: code.scrollWidth > code.clientWidth };
      code.textContent = shown;
      return result;`);
    assert.deepEqual(long, { inside: true, cut: true });
    const earlier = answered(run, 'appearance');
    await check(run, press('深夜'));
    const night = await check(run, until("document.documentElement.dataset.theme === 'night' && appearances.length > 0", `({
      sent: appearances.at(-1).dark,
      pressed: [...document.querySelectorAll('.setting-segments [aria-pressed=true]')].map((b) => b.textContent) })`));
    assert.deepEqual(night, { sent: true, pressed: ['深夜', '中文', '标准'] });
    for (let i = 0; i < 100 && answered(run, 'appearance') <= earlier; i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(answered(run, 'appearance') > earlier, 'the appearance call is logged and answered');
    assert.equal(JSON.parse(await check(run, "return localStorage.getItem('velloma11.prefs');")).dark, true);
  });

  it('leaves the page and the path unchanged when the migration dialog is cancelled', async () => {
    await run.hook('dialogs', JSON.stringify([null]));
    const picks = answered(run, 'pick_folder');
    await check(run, `
      [...document.querySelectorAll('.path-setting button')].find((b) => b.textContent === '迁移…').click();
      return true;`);
    for (let i = 0; i < 200 && answered(run, 'pick_folder') === picks; i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(answered(run, 'pick_folder'), picks + 1);
    assert.match(run.stderr(), /dialog \{"kind":"folder"/);
    await new Promise((r) => setTimeout(r, 300));
    const after = await check(run, `return [${heading}, document.querySelector('.path-setting code').textContent];`);
    assert.deepEqual(after, ['设置', profile.managed]);
  });

  it('redraws every page in English at once; the language buttons keep their texts; the shortcuts show Ctrl and F11', async () => {
    await check(run, press('English'));
    const english = await check(run, until(`${heading} === 'Settings'`, `({
      lang: document.documentElement.lang,
      language: [...document.querySelectorAll('[role=group]')].map((g) => g.getAttribute('aria-label')),
      buttons: [...document.querySelectorAll('.setting-segments button')].map((b) => b.textContent),
      sidebar: document.querySelector('.sidebar-action.create').textContent,
      back: document.querySelector('.page-back').textContent })`));
    assert.deepEqual(english, {
      lang: 'en',
      language: ['Appearance', 'Interface language', 'Interface text'],
      buttons: ['Day', 'Night', '中文', 'English', 'Standard', 'Large'],
      sidebar: 'New draft',
      back: 'Back to manuscript',
    });

    await run.hook('key', '<Control>comma');
    await check(run, until(`${heading} === 'Settings'`));
    await run.hook('menu', 'keys');
    const keys = await check(run, until(`${heading} === 'Keyboard Shortcuts'`,
      "[...document.querySelectorAll('.workspace-page .setting')].map((row) => row.textContent)"));
    assert.deepEqual(keys, ['New manuscriptCtrl+N', 'New folderCtrl+Shift+N', 'Mount folderCtrl+Shift+O', 'Save nowCtrl+S',
      'Find in manuscriptCtrl+F', 'Search libraryCtrl+Shift+F', 'Focus modeCtrl+Shift+J', 'SettingsCtrl+,', 'MinimizeCtrl+M',
      'Full screenF11']);
    await run.hook('menu', 'guide');
    const guide = await check(run, until(`${heading} === 'User Guide'`,
      "[...document.querySelectorAll('.workspace-page h3')].map((h) => h.textContent)"));
    assert.deepEqual(guide, ['Start a manuscript', 'Organize and import', 'Revise and save']);
  });
});
