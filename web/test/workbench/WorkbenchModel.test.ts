// The workbench's model over a fake core, window and open manuscripts: menu
// commands, navigation and its guard, view modes, the appearance chain,
// the filter, library commands, the export, forms, the context menu and
// the routing of undo.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Item } from '../../src/items';
import { readStored } from '../../src/storage';
import { MemoryStorage } from '../fakeStorage';
import { makeTree } from '../workspace/fakeRoad';
import { Gate, openIn, settle, startBench, type Bench } from './fakes';

const managed = (rel: string): Item => ({ root: 'managed', rel });
const library = () => makeTree(['managed', 'book/', 'book/one.md', 'book/two.md', 'loose.md'], ['away', 'x.md']);

let bench: Bench;
let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});

afterEach(() => {
  bench?.model.dispose();
  vi.unstubAllGlobals();
});

const view = () => bench.model.state();
const ws = () => bench.model.workspace();
const calls = (name: string) => bench.core.named(name).map((call) => call.args);

describe('menu dispatch', () => {
  interface Case {
    id: string;
    // With "one.md" open.
    open?: boolean;
    // The commands sent, with their arguments.
    calls?: [string, Record<string, unknown>][];
    // What the view holds afterwards.
    state?: (bench: Bench) => unknown;
    expected?: unknown;
  }
  const cases: Case[] = [
    { id: 'notes', state: (b) => [b.model.state().collection, b.model.state().page], expected: ['notes', null] },
    { id: 'trash', state: (b) => b.model.state().collection, expected: 'trash' },
    {
      id: 'new',
      calls: [['mutate', { op: { kind: 'newDocument', dir: managed('book'), en: false } }]],
    },
    { id: 'folder', state: (b) => b.model.state().form, expected: { kind: 'folder', at: managed('book'), text: '', placement: 'inside' } },
    { id: 'atlas', state: (b) => [b.model.state().page, b.model.state().atlasMode], expected: ['atlas', 'outline'] },
    { id: 'mount', calls: [['pick_folder', { action: 'mount', en: false }]] },
    { id: 'import-pdf', calls: [['import_files', { dir: managed('book'), format: 'pdf', en: false }]] },
    { id: 'import-png', calls: [] },
    { id: 'export-md', calls: [] },
    {
      id: 'export-md',
      open: true,
      calls: [['export_text', { at: managed('book/one.md'), format: 'md', en: false, layout: expect.anything() }]],
    },
    {
      id: 'folder-md',
      calls: [['export_text', { at: managed('book'), format: 'md', en: false, layout: expect.anything() }]],
    },
    { id: 'folder-png', calls: [] },
    { id: 'quit', calls: [['window_action', { action: 'close' }]] },
    { id: 'focus', state: (b) => b.model.state().prefs.focus, expected: true },
    { id: 'night', state: (b) => b.model.state().prefs.dark, expected: true },
    { id: 'en', state: (b) => b.model.state().prefs.en, expected: true },
    { id: 'minimize', calls: [['window_action', { action: 'minimize' }]] },
    { id: 'fit', calls: [['window_action', { action: 'fit' }]] },
    { id: 'fullscreen', calls: [['window_action', { action: 'fullscreen' }]] },
    { id: 'paste-plain', calls: [['window_action', { action: 'paste' }]] },
    { id: 'settings', state: (b) => b.model.state().page, expected: 'settings' },
    { id: 'keys', state: (b) => b.model.state().page, expected: 'keys' },
    { id: 'split', state: (b) => b.model.state().page, expected: 'split' },
    { id: 'search', state: (b) => [b.model.state().page, b.model.state().searchScope], expected: ['search', managed('book')] },
    { id: 'lock', calls: [] },
    { id: 'no-such-item', calls: [] },
  ];

  it.each(cases)('$id (open: $open)', async ({ id, open = false, calls: sent, state, expected }) => {
    bench = await startBench(library());
    bench.core.answers.set('export_text', () => true);
    bench.core.answers.set('pick_folder', () => null);
    bench.core.answers.set('import_files', () => null);
    if (open) await openIn(bench, managed('book/one.md'));
    bench.model.controller.setDirectory(managed('book'));
    bench.core.calls.length = 0;
    bench.model.menu(id);
    await settle();
    const commands = bench.core.calls.filter((call) => call.name !== 'appearance').map((c) => [c.name, c.args]);
    if (sent) expect(commands).toEqual(sent);
    if (state) expect(state(bench)).toEqual(expected);
    if (!sent && !state) throw new Error('a case checks something');
  });

  it('quits after saving and storing the caret, without freezing the editor', async () => {
    bench = await startBench(library());
    const session = await openIn(bench, managed('loose.md'));
    session.type('!');
    bench.model.menu('quit');
    await settle();
    expect(bench.core.log).toEqual(['flush loose.md', 'caret loose.md', 'call window_action']);
    expect(session.frozen).toBe(false);
  });

  it('shows a failed window action', async () => {
    bench = await startBench(library());
    bench.core.answers.set('window_action', () => {
      throw 'WINDOW';
    });
    bench.model.menu('minimize');
    await settle();
    expect(ws().error).toBe('WINDOW');
  });
});

describe('undo and redo', () => {
  async function typed() {
    bench = await startBench(library());
    const session = await openIn(bench, managed('loose.md'), 'abc');
    session.type('d');
    return session;
  }

  it("undoes the editor's typing when the editor has the focus and is shown for editing", async () => {
    const session = await typed();
    bench.window.focusedElement = session.view.contentDOM.element;
    bench.model.menu('undo');
    expect(session.text).toBe('abc');
    bench.model.menu('redo');
    expect(session.text).toBe('abcd');
    expect(bench.window.editCommands).toEqual([]);
  });

  it.each([
    { name: 'in the MD view', prepare: () => bench.model.setViewMode('md') },
    { name: 'behind a page', prepare: async () => bench.model.openPage('settings') },
    { name: 'frozen', prepare: async () => bench.session().freeze(true) },
  ])('leaves the editor alone $name', async ({ prepare }) => {
    const session = await typed();
    await prepare();
    bench.window.focusedElement = session.view.contentDOM.element;
    bench.model.menu('undo');
    expect(session.text).toBe('abcd');
    expect(bench.window.editCommands).toEqual([]);
  });

  it("runs the web view's own undo in a text field, and nothing elsewhere", async () => {
    const session = await typed();
    const field = { tagName: 'INPUT', getAttribute: () => 'search' } as unknown as Element;
    bench.window.focusedElement = field;
    bench.model.menu('undo');
    bench.model.menu('redo');
    const button = { tagName: 'BUTTON', getAttribute: () => null } as unknown as Element;
    bench.window.focusedElement = button;
    bench.model.menu('undo');
    expect(bench.window.editCommands).toEqual(['undo', 'redo']);
    expect(session.text).toBe('abcd');
  });
});

describe('navigation', () => {
  it('runs every navigation through the guard while one is installed', async () => {
    bench = await startBench(library());
    const held: (() => void)[] = [];
    bench.model.leaveGuard.current = (navigation) => held.push(navigation);
    bench.model.openPage('settings');
    bench.model.selectItem(managed('book'), true);
    bench.model.newManuscript();
    expect(view().page).toBeNull();
    expect(held).toHaveLength(3);
    held[0]!();
    expect(view().page).toBe('settings');
  });

  it('closes the inspector, the form and the context menu when a page opens', async () => {
    bench = await startBench(library());
    bench.model.openInspector();
    bench.model.openForm({ kind: 'folder', at: managed(''), text: 'x' });
    bench.model.openContextMenu({ at: managed('book'), folder: true, x: 1, y: 2 });
    bench.model.openPage('tags');
    expect(view()).toMatchObject({ inspector: false, form: null, contextMenu: null, collection: 'tags', page: null });
    bench.model.openPage('guide');
    expect(view()).toMatchObject({ collection: null, page: 'guide' });
  });

  it('selects the search text again when the same pane is opened again', async () => {
    bench = await startBench(library());
    bench.model.openPage('search');
    bench.window.frame();
    expect(bench.window.searchFieldSelected).toBe(0);
    bench.model.openPage('search');
    bench.window.frame();
    expect(bench.window.searchFieldSelected).toBe(1);
  });

  it('refocuses the editor after closing a page only when nothing was navigated to in that frame, and only in "edit"', async () => {
    bench = await startBench(library());
    await openIn(bench, managed('loose.md'));
    bench.model.openPage('settings');
    bench.model.closePage();
    bench.window.frame();
    expect(bench.core.log).toEqual(['measure loose.md', 'focus loose.md']);

    bench.core.log.length = 0;
    bench.model.openPage('settings');
    bench.model.closePage();
    bench.model.openPage('keys');
    bench.window.frame();
    expect(bench.core.log).toEqual([]);

    await bench.model.setViewMode('md');
    bench.window.frame();
    bench.core.log.length = 0;
    bench.model.openPage('settings');
    bench.model.closePage();
    bench.window.frame();
    expect(bench.core.log).toEqual(['measure loose.md']);
  });

  it('shows a chosen folder as a list and a chosen manuscript with its details', async () => {
    bench = await startBench(library());
    bench.core.files.set('managed:loose.md', 'x');
    bench.model.selectItem(managed('book'), true);
    expect(bench.model.layout().detailsShown).toBe(false);
    expect(ws().dir).toEqual(managed('book'));
    bench.model.selectItem(managed('loose.md'), false);
    await settle();
    expect(bench.model.layout().detailsShown).toBe(true);
    expect(ws().doc).toEqual(managed('loose.md'));
  });

  it('empties the filter when the current folder changes', async () => {
    bench = await startBench(library());
    bench.model.setFilter('one');
    expect(bench.model.filter()).toBe('one');
    bench.model.selectItem(managed('book'), true);
    expect(bench.model.filter()).toBe('');
    bench.model.selectItem(managed(''), true);
    expect(bench.model.filter()).toBe('');
  });

  it('toggles the columns out of focus mode', async () => {
    bench = await startBench(library(), { focus: true, left: false, middle: false });
    bench.model.toggleLeft();
    expect(view().prefs).toMatchObject({ focus: false, left: true, middle: false });
    bench.model.toggleFocus();
    bench.model.toggleMiddle();
    expect(view().prefs).toMatchObject({ focus: false, left: true, middle: true });
    bench.model.toggleMiddle();
    expect(view().prefs.middle).toBe(false);
    expect(readStored<{ middle: boolean }>('prefs', { middle: true }).middle).toBe(false);
  });

  it('closes the search pane with the middle toggle', async () => {
    bench = await startBench(library(), { middle: false });
    bench.model.openPage('find');
    bench.model.toggleMiddle();
    expect(view().page).toBeNull();
    expect(view().prefs.middle).toBe(false);
  });
});

describe('view modes', () => {
  it('saves before a preview; a later change of view wins over the first', async () => {
    bench = await startBench(library());
    const session = await openIn(bench, managed('loose.md'));
    session.type('x');
    const save = new Gate();
    session.flushes.push(save);
    const docx = bench.model.setViewMode('word');
    const back = bench.model.setViewMode('edit');
    await back;
    expect(view().viewMode).toBe('edit');
    save.open();
    await docx;
    expect(view().viewMode).toBe('edit');
    expect(bench.core.log[0]).toBe('flush loose.md');
    expect(session.view.state.readOnly).toBe(false);
  });

  it('reads read-only in every mode but "edit", also for a manuscript opened meanwhile', async () => {
    bench = await startBench(library());
    const first = await openIn(bench, managed('loose.md'));
    await bench.model.setViewMode('md');
    expect(first.view.state.readOnly).toBe(true);
    const second = await openIn(bench, managed('book/one.md'));
    expect(second.view.state.readOnly).toBe(true);
    await bench.model.setViewMode('edit');
    expect(second.view.state.readOnly).toBe(false);
    bench.window.frame();
    expect(bench.core.log).toContain('focus one.md');
  });

  it('keeps the mode when the save before it fails, and shows the failure', async () => {
    bench = await startBench(library());
    const session = await openIn(bench, managed('loose.md'));
    session.flushes.push('READ_ONLY');
    await bench.model.setViewMode('word');
    expect(view().viewMode).toBe('edit');
    expect(ws().error).toBe('READ_ONLY');
  });

  it('drops the change when another manuscript opened during the save', async () => {
    bench = await startBench(library());
    const session = await openIn(bench, managed('loose.md'));
    const save = new Gate();
    session.flushes.push(save);
    const change = bench.model.setViewMode('md');
    bench.core.files.set('managed:book/one.md', 'one');
    const reopened = bench.model.controller.queue(() => bench.model.controller.open(managed('book/one.md'), { flush: false }));
    await reopened;
    save.open();
    await change;
    expect(view().viewMode).toBe('edit');
  });
});

describe('appearance', () => {
  const flags = () => calls('appearance');

  it('is sent once at start, and again, unchanged, when only the size changes', async () => {
    bench = await startBench(library());
    // The start: no tree yet, then the tree with an online managed root.
    bench.model.changePreferences({ uiSize: 'large' });
    await settle();
    expect(flags()).toEqual([{ en: false, dark: false, focus: false, doc: false, folder: true }]);
    expect(bench.window.document).toEqual({ lang: 'zh-CN', theme: 'day', uiSize: 'large' });
  });

  it('follows the language, theme, focus, the open manuscript and the current root going offline', async () => {
    bench = await startBench(library());
    const session = await openIn(bench, managed('loose.md'));
    bench.model.changePreferences({ en: true, dark: true });
    await settle();
    expect(session.view.contentDOM.label).toBe('Manuscript');
    bench.model.controller.setDirectory({ root: 'away', rel: '' });
    const tree = library();
    tree.roots[1]!.online = false;
    bench.core.tree = tree;
    await bench.model.controller.refresh();
    await settle();
    expect(flags()).toEqual([
      { en: true, dark: true, focus: false, doc: true, folder: true },
      { en: true, dark: true, focus: false, doc: true, folder: false },
    ]);
    expect(bench.window.document).toMatchObject({ lang: 'en', theme: 'night' });
  });

  it('shows a failed call and sends the next', async () => {
    bench = await startBench(library());
    bench.core.answers.set('appearance', () => {
      throw 'menu bar failed';
    });
    bench.model.changePreferences({ focus: true });
    await settle();
    expect(ws().error).toBe('menu bar failed');
    bench.core.answers.set('appearance', () => null);
    bench.model.changePreferences({ focus: false });
    await settle();
    expect(flags().map((f) => f['focus'])).toEqual([true, false]);
  });
});

describe('library commands', () => {
  it('imports into the folder current when the command was chosen', async () => {
    bench = await startBench(library());
    const busy = new Gate();
    void bench.model.controller.queue(() => busy.promise);
    bench.model.controller.setDirectory(managed('book'));
    const imported = bench.model.importFiles('md');
    bench.model.controller.setDirectory(managed(''));
    busy.open();
    bench.core.answers.set('import_files', () => null);
    await imported;
    expect(calls('import_files')).toEqual([{ dir: managed('book'), format: 'md', en: false }]);
  });

  it('saves around an import, opens what it made and leaves pages', async () => {
    bench = await startBench(library());
    await openIn(bench, managed('loose.md'));
    bench.model.openPage('trash');
    const tree = makeTree(['managed', 'book/', 'book/one.md', 'book/two.md', 'loose.md', 'new.md']);
    bench.core.files.set('managed:new.md', 'new');
    bench.core.answers.set('import_files', () => ({ tree, selection: managed('new.md') }));
    await bench.model.importFiles('txt');
    expect(bench.core.log.slice(0, 3)).toEqual(['flush loose.md', 'call import_files', 'flush loose.md']);
    expect(bench.core.log).toContain('open new.md');
    expect(view().collection).toBeNull();
    expect(ws().doc).toEqual(managed('new.md'));
  });

  it('closes the page and the form after a migration that happened, not after a cancelled one', async () => {
    bench = await startBench(library());
    bench.model.openPage('settings');
    bench.core.answers.set('pick_folder', () => null);
    await bench.model.pickFolder('migrate');
    expect(view().page).toBe('settings');
    bench.core.answers.set('pick_folder', () => ({ tree: library(), selection: managed('') }));
    await bench.model.pickFolder('migrate');
    expect(view().page).toBeNull();
  });

  it('makes a new manuscript in "edit" in the given folder, leaving pages and forms', async () => {
    bench = await startBench(library());
    await openIn(bench, managed('loose.md'));
    await bench.model.setViewMode('md');
    bench.model.openPage('keys');
    bench.model.selectItem(managed('book'), true);
    bench.model.openForm({ kind: 'folder', at: managed(''), text: '' });
    bench.model.newManuscript(managed('book'));
    await settle();
    expect(view()).toMatchObject({ page: null, form: null, viewMode: 'edit', listForced: false });
    expect(calls('mutate')).toEqual([{ op: { kind: 'newDocument', dir: managed('book'), en: false } }]);
  });
});

describe('export', () => {
  it('saves first, sends the page style as layout, and closes the sheet when written', async () => {
    bench = await startBench(library(), { size: 21, align: 'justify' });
    await openIn(bench, managed('loose.md'));
    bench.model.detailsAction('export');
    expect(view().exportSheet).toEqual({ doc: managed('loose.md'), dir: managed('') });
    bench.core.answers.set('export_text', () => true);
    await bench.model.exportText(managed('loose.md'), 'doc');
    expect(bench.core.log).toEqual(['flush loose.md', 'call export_text']);
    expect(calls('export_text')[0]!['layout']).toEqual({ size: 21, leading: 1.85, gap: 0, width: 720, indent: 0, align: 'justify' });
    expect(view().exportSheet).toBeNull();
  });

  it('leaves the sheet open without an error when the dialog was cancelled', async () => {
    bench = await startBench(library());
    bench.model.detailsAction('export');
    bench.core.answers.set('export_text', () => false);
    await bench.model.exportText(managed(''), 'md');
    expect(view()).toMatchObject({ exportSheet: { doc: null, dir: managed('') }, exportError: '', exportBusy: false });
  });

  it('runs one export at a time and refuses to close the sheet meanwhile', async () => {
    bench = await startBench(library());
    bench.model.detailsAction('export');
    const held = bench.core.hold('export_text');
    bench.core.answers.set('export_text', () => false);
    const first = bench.model.exportText(managed(''), 'md');
    await settle();
    expect(view().exportBusy).toBe(true);
    await bench.model.exportText(managed(''), 'pdf');
    bench.model.closeExportSheet();
    expect(view().exportSheet).not.toBeNull();
    held.open();
    await first;
    expect(calls('export_text')).toHaveLength(1);
    bench.model.closeExportSheet();
    expect(view().exportSheet).toBeNull();
  });

  it('shows a failure in the open sheet in the interface language, else in the notice', async () => {
    bench = await startBench(library(), { en: true });
    bench.model.detailsAction('export');
    bench.core.answers.set('export_text', () => {
      throw 'EMPTY_FOLDER';
    });
    await bench.model.exportText(managed(''), 'md');
    expect(bench.model.exportMessage()).toBe('There are no manuscripts in this folder.');
    expect(ws().error).toBe('');
    bench.model.closeExportSheet();
    await bench.model.exportText(managed(''), 'md');
    expect(ws().error).toBe('EMPTY_FOLDER');
  });
});

describe('forms and the context menu', () => {
  it('creates a peer root from the menu\'s new folder on the managed root, and a folder inside elsewhere', async () => {
    bench = await startBench(library());
    bench.model.menu('folder');
    bench.model.editForm({ text: ' 第二部 ' });
    bench.model.submitForm();
    bench.model.controller.setDirectory(managed('book'));
    bench.model.menu('folder');
    bench.model.editForm({ text: '卷一' });
    bench.model.submitForm();
    await settle();
    expect(calls('mutate')).toEqual([
      { op: { kind: 'newPeer', name: ' 第二部 ' } },
      { op: { kind: 'newFolder', dir: managed('book'), name: '卷一' } },
    ]);
    expect(view().form).toBeNull();
  });

  it('refuses a name of blanks', async () => {
    bench = await startBench(library());
    bench.model.openForm({ kind: 'rename', at: managed('loose.md'), text: '  ' });
    bench.model.submitForm();
    await settle();
    expect(view().form).not.toBeNull();
    expect(calls('mutate')).toEqual([]);
  });

  it('reloads the manuscript from disk, dropping its edits, and clears the failure', async () => {
    bench = await startBench(library());
    const session = await openIn(bench, managed('loose.md'), 'on disk');
    session.type(' edited');
    bench.model.controller.setError('CONFLICT');
    bench.model.offerReload();
    expect(view().form).toEqual({ kind: 'reload', at: managed('loose.md'), text: '' });
    bench.model.submitForm();
    await settle();
    expect(bench.core.log).not.toContain('flush loose.md');
    expect(bench.session()).not.toBe(session);
    expect(bench.session().text).toBe('on disk');
    expect(ws().error).toBe('');
  });

  it('turns each context item into its form or change', async () => {
    bench = await startBench(library());
    const at = managed('book/one.md');
    bench.model.openContextMenu({ at, folder: false, x: 0, y: 0 });
    bench.model.contextAction('remove');
    expect(view()).toMatchObject({ contextMenu: null, form: { kind: 'remove', at, text: 'one.md' } });
    bench.model.openContextMenu({ at: managed('book'), folder: true, x: 0, y: 0 });
    bench.model.contextAction('newSubfolder');
    expect(view().form).toEqual({ kind: 'folder', at: managed('book'), text: '' });
    bench.model.openContextMenu({ at: managed('book'), folder: true, x: 0, y: 0 });
    bench.model.contextAction('newManuscript');
    await settle();
    expect(calls('mutate')).toEqual([{ op: { kind: 'newDocument', dir: managed('book'), en: false } }]);
  });

  it("confirms a card's trash with its title, or its file name without one", async () => {
    bench = await startBench(library());
    bench.model.trashCard('managed', { rel: 'book/one.md', title: '第一章', folder: false });
    expect(view().form?.text).toBe('第一章');
    bench.model.trashCard('managed', { rel: 'book/one.md', title: '', folder: false });
    expect(view().form?.text).toBe('one.md');
  });
});

describe('the explicit save', () => {
  it('queues a save of the open manuscript behind earlier work', async () => {
    bench = await startBench(library());
    await openIn(bench, managed('loose.md'));
    const busy = new Gate();
    void bench.model.controller.queue(() => busy.promise);
    bench.model.saveNow();
    await settle();
    expect(bench.core.log).toEqual([]);
    busy.open();
    await settle();
    expect(bench.core.log).toEqual(['flush loose.md']);
  });
});

describe('disposal', () => {
  it('runs no deferred step afterwards', async () => {
    bench = await startBench(library());
    await openIn(bench, managed('loose.md'));
    bench.model.openPage('settings');
    bench.model.closePage();
    bench.model.dispose();
    bench.window.frame();
    expect(bench.core.log).toEqual(['destroy loose.md']);
  });
});
