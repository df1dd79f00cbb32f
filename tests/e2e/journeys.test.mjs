// Journeys through the real program: start-up, commands and their replies,
// events from the menu and drops, the close button and the system's quit
// request handed to the page, and local storage across a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Run, makeProfile, startDisplay } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display.stop());

// A page-side listener that reports synchronously, so the report is in
// before the page's own handling can end the program.
const traceWhenHeard = (event, text) => `
  globalThis.__velloma.listen(${JSON.stringify(event)}, () => {
    const x = new XMLHttpRequest();
    x.open('POST', '/automation/trace', false);
    x.send(${JSON.stringify(text)});
  });
  return true;`;

// The workbench has started: its controller took the close and quit
// requests and made its first call (the welcome step).
async function workbenchStarted(run) {
  for (let i = 0; i < 400 && !/^call mutate /m.test(run.stderr()); i++) await new Promise((r) => setTimeout(r, 50));
  assert.match(run.stderr(), /^call mutate /m);
}

async function withRun(profile, body) {
  const run = await Run.start(profile);
  try {
    return await body(run);
  } finally {
    await run.stop();
  }
}

describe('the editor', () => {
  it('starts, serves its page, and the welcome step at start creates the managed folder', async () => {
    const profile = makeProfile();
    await withRun(profile, async (run) => {
      const page = await run.page(`
        const index = await fetch('/index.html');
        const script = document.querySelector('script[type=module]').getAttribute('src');
        const scriptType = (await fetch(script)).headers.get('Content-Type');
        const policy = index.headers.get('Content-Security-Policy');
        const get = await fetch('/ipc/workspace');
        const missing = await fetch('/assets/missing.js');
        const reply = await globalThis.__velloma.invoke('workspace', {}).then(() => 'tree', (e) => e);
        return { title: document.title, root: !!document.getElementById('root'), theme: document.documentElement.dataset.theme,
                 scriptType, policy, get: get.status, missing: missing.status, reply };`);
      assert.equal(page.title, 'Velloma');
      assert.equal(page.root, true);
      assert.equal(page.theme, 'day');
      assert.match(page.scriptType, /^text\/javascript/);
      assert.equal(page.policy,
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; " +
        "connect-src 'self' ipc: velloma://localhost; worker-src 'self' blob:");
      assert.equal(page.get, 405, 'commands are POSTs only');
      assert.equal(page.missing, 404);
      assert.equal(page.reply, 'tree');
      assert.equal(existsSync(profile.managed), true);
      assert.equal(existsSync(join(profile.env.XDG_DATA_HOME, 'org.velloma.reredi', 'workspace-v11.json')), true);
    });
    await profile.remove();
  });

  it('answers read_document with the revision and the bytes as an ArrayBuffer, and an unknown command exactly', async () => {
    const profile = makeProfile();
    await withRun(profile, async (run) => {
      await run.page(`await globalThis.__velloma.invoke('workspace', {}).catch(() => null);`);
      const stored = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('第一章\r\n正文\r', 'utf8')]);
      writeFileSync(join(profile.managed, 'a.md'), stored);
      const reply = await run.page(`
        const bytes = await globalThis.__velloma.invoke('read_document', { at: { root: 'managed', rel: 'a.md' } });
        const unknown = await globalThis.__velloma.invoke('no_such_command', {}).catch((e) => e);
        const bad = await globalThis.__velloma.invoke('window_action', { action: 'shrink' }).catch((e) => e);
        return { buffer: bytes instanceof ArrayBuffer, bytes: Array.from(new Uint8Array(bytes)), unknown, bad };`);
      assert.equal(reply.buffer, true);
      const revision = Buffer.from(reply.bytes.slice(0, 64)).toString('latin1');
      assert.equal(revision, execFileSync('b3sum', ['--no-names'], { input: stored }).toString().trim());
      assert.deepEqual(Buffer.from(reply.bytes.slice(64)), stored);
      assert.equal(reply.unknown, 'Command no_such_command not found');
      assert.match(reply.bad, /^invalid args `action` for command `window_action`: unknown variant `shrink`/);
    });
    await profile.remove();
  });

  it("passes menu clicks and a file drop to the page; the menu follows the page's own appearance and refuses disabled items", async () => {
    const profile = makeProfile();
    await withRun(profile, async (run) => {
      // The page settles: the welcome letter open, its appearance answered.
      const appearances = () => run.stderr().split('\n').filter((line) => /^(call|done) appearance /.test(line));
      const settled = async () => {
        for (let i = 0, quiet = 0; i < 300 && quiet < 6; i++) {
          const lines = appearances();
          const open = lines.filter((l) => l.startsWith('call')).length - lines.filter((l) => l.startsWith('done')).length;
          quiet = open === 0 && lines.length > 0 ? quiet + 1 : 0;
          await new Promise((r) => setTimeout(r, 50));
        }
      };
      await run.page(`
        for (let i = 0; i < 500 && !document.querySelector('.cm-content'); i++) await new Promise((r) => setTimeout(r, 20));
        globalThis.heard = [];
        globalThis.__velloma.listen('reredi-menu', (id) => heard.push(['menu', id]));
        globalThis.__velloma.listen('reredi-files-dropped', (at) => heard.push(['drop', at]));
        return true;`);
      await settled();
      const click = (id) => run.page(`
        const r = await fetch('/automation/menu', { method: 'POST', body: args[0] });
        return r.ok ? r.json() : r.status;`, id);
      const marks = [await click('day'), await click('night')];
      await run.page(`
        for (let i = 0; i < 500 && document.documentElement.dataset.theme !== 'night'; i++) await new Promise((r) => setTimeout(r, 20));
        return true;`);
      await settled();
      marks.push(await click('night'), await click('day'));
      const refused = [await click('lock'), await click('history')];
      marks.push(await click('find'));
      await run.hook('drop', JSON.stringify({ paths: ['/tmp/one.md'], x: 12, y: 34.5 }));
      const heard = await run.page(`
        for (let i = 0; i < 100 && heard.length < 6; i++) await new Promise((r) => setTimeout(r, 20));
        return heard;`);
      assert.deepEqual(heard, [['menu', 'day'], ['menu', 'night'], ['menu', 'night'], ['menu', 'day'], ['menu', 'find'],
        ['drop', [12, 34.5]]]);
      assert.deepEqual(marks, [true, false, true, false, null], 'check marks follow the flags the page sent, not the clicks');
      assert.deepEqual(refused, [409, 409], 'always disabled items are refused as a click would be');
    });
    await profile.remove();
  });

  it('holds the close button back for the page, which closes the window; the process exits with 0', async () => {
    const profile = makeProfile();
    const run = await Run.start(profile);
    try {
      await workbenchStarted(run);
      await run.script(traceWhenHeard('window-close-requested', 'page heard the close request'));
      // Later, so that this script's own answer is in before the program ends.
      await run.script(`setTimeout(() => fetch('/automation/close-request', { method: 'POST' }), 100); return true;`);
      assert.equal(await run.exited(), 0);
      assert.match(run.stderr(), /trace: close-request vetoed/);
      assert.match(run.stderr(), /trace: page heard the close request/);
    } finally {
      await run.stop();
      await profile.remove();
    }
  });

  it('announces SIGTERM to the page with reredi-quit; the page ends the program with 0', async () => {
    const profile = makeProfile();
    const run = await Run.start(profile);
    try {
      await workbenchStarted(run);
      await run.script(traceWhenHeard('reredi-quit', 'page heard reredi-quit'));
      process.kill(run.pid(), 'SIGTERM');
      assert.equal(await run.exited(), 0);
      assert.match(run.stderr(), /trace: page heard reredi-quit/);
    } finally {
      await run.stop();
      await profile.remove();
    }
  });

  it('lets a close or quit request through when the page does not listen', async () => {
    for (const ask of ['close', 'quit']) {
      const profile = makeProfile();
      const run = await Run.start(profile);
      try {
        // The page stops answering, as one that has not loaded or has lost its process.
        await run.script('delete globalThis.__velloma; return true;');
        if (ask === 'close') {
          await run.script(`setTimeout(() => fetch('/automation/close-request', { method: 'POST' }), 100); return true;`);
        } else {
          process.kill(run.pid(), 'SIGTERM');
        }
        // Nothing in the page closes the window, so only the shell can have.
        assert.equal(await run.exited(), 0, ask);
      } finally {
        await run.stop();
        await profile.remove();
      }
    }
  });

  it('keeps local storage across a restart, even when the window closes right after the write', async () => {
    const profile = makeProfile();
    const first = await Run.start(profile);
    try {
      await first.script(`
        setTimeout(() => {
          localStorage.setItem('velloma11.prefs', JSON.stringify({ dark: true, en: true }));
          globalThis.__velloma.invoke('window_action', { action: 'close' });
        }, 100);
        return true;`);
      assert.equal(await first.exited(), 0);
    } finally {
      await first.stop();
    }
    await withRun(profile, async (second) => {
      // The workbench applies the preferences once it has rendered, after its scripts ran.
      const seen = await second.page(`
        for (let i = 0; i < 250 && !document.documentElement.dataset.theme; i++) await new Promise((r) => setTimeout(r, 20));
        return { prefs: localStorage.getItem('velloma11.prefs'),
        marker: localStorage.getItem('velloma.welcome-start.v1'), theme: document.documentElement.dataset.theme,
        lang: document.documentElement.lang };`);
      assert.deepEqual(seen, { prefs: '{"dark":true,"en":true}', marker: '1', theme: 'night', lang: 'en' });
    });
    await profile.remove();
  });
});
