// The workbench as a writer sees it, over a fake core and real open
// manuscripts: columns and the icon rail, the card list and its filter,
// the context menu, the name forms, the notices, the empty editor and the
// export sheet.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Item } from '../../src/items';
import { defaultPreferences, type Preferences } from '../../src/preferences';
import { ManuscriptSession } from '../../src/session/ManuscriptSession';
import { invokeCommand } from '../../src/transport';
import type { PageModel } from '../../src/workbench/pageModel';
import { WorkbenchModel } from '../../src/workbench/WorkbenchModel';
import { WorkbenchView } from '../../src/Workbench';
import type { WorkspaceRoad } from '../../src/workspace/road';
import type { Workspace } from '../../src/workspace/workspace';
import { installFakeLayout } from '../components/fakeLayout';
import { makeTree } from '../workspace/fakeRoad';
import { FakeCore, FakeWindow, settle } from './fakes';

vi.mock('../../src/transport', async (original) => ({
  ...(await original<typeof import('../../src/transport')>()),
  invokeCommand: vi.fn(),
}));
vi.mock('../../src/session/startAnalysisWorker', async () => {
  const { FakeWorker } = await import('../session/fakes');
  return { startAnalysisWorker: () => new FakeWorker() as unknown as Worker };
});

// The editor measures text ranges; jsdom lays nothing out.
if (typeof Range.prototype.getClientRects !== 'function') {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}

const managed = (rel: string): Item => ({ root: 'managed', rel });

let core: FakeCore;
let model: PageModel;

beforeEach(() => {
  installFakeLayout();
  HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
    this.open = true;
  };
  HTMLDialogElement.prototype.close = function (this: HTMLDialogElement) {
    this.open = false;
  };
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function library(): Workspace {
  const tree = makeTree(
    ['managed', 'first.md', 'second.md', 'third.md', 'vol/', 'vol/inner.md'],
    ['away', 'x.md'],
  );
  tree.roots[0]!.nodes[0]!.title = '第一章 远行';
  tree.roots[0]!.nodes[1]!.title = '';
  return tree;
}

async function show(prefs: Partial<Preferences> = {}, tree = library()) {
  core = new FakeCore(tree);
  core.answers.set('cache_analysis', () => null);
  vi.mocked(invokeCommand).mockImplementation(((name: string, args?: Record<string, unknown>) =>
    core.invoke(name, args)) as typeof invokeCommand);
  const road: WorkspaceRoad<ManuscriptSession, HTMLElement> = {
    invoke: (name, args) => core.invoke(name, args),
    readDocument: async (item) => ({ revision: `rev ${item.rel}`, text: core.files.get(item.rel) ?? '' }),
    listen: async () => () => undefined,
    onCloseRequested: async () => () => undefined,
    openManuscript: (host, at, revision, text, hooks, key, typesetting) =>
      new ManuscriptSession(host, at, revision, text, hooks, key, typesetting),
    visible: () => true,
    onWindowFocus: () => () => undefined,
    pixelRatio: () => 1,
    hitTestRow: () => null,
    storeCaret: () => undefined,
  };
  const window = new FakeWindow(core);
  model = new WorkbenchModel(road, window, { ...defaultPreferences, ...prefs });
  const view = render(<WorkbenchView model={model} />);
  await act(settle);
  core.calls.length = 0;
  return { view, window };
}

const main = () => document.querySelector('main.workbench')!;
const act$ = async (step: () => void) => {
  await act(async () => {
    step();
    await settle();
  });
};

describe('columns', () => {
  it('in focus mode leaves both side columns out; the new-folder form brings the sidebar back, a search the middle', async () => {
    await show({ focus: true });
    expect(document.getElementById('sidebar')).toBeNull();
    expect(document.getElementById('middle')).toBeNull();
    expect(main().getAttribute('data-focus')).toBe('true');
    await act$(() => model.menu('folder'));
    const sidebar = document.getElementById('sidebar')!;
    expect(sidebar.className).toBe('sidebar');
    expect(main().getAttribute('data-left')).toBe('true');
    expect(within(sidebar).getByRole('heading', { name: '新建文件夹' })).toBeTruthy();
    expect(within(sidebar).getByRole('tree')).toBeTruthy();
    // Escape in the field closes the form and reaches nothing else.
    const elsewhere = vi.fn();
    window.addEventListener('keydown', elsewhere);
    fireEvent.keyDown(screen.getByRole('textbox', { name: '名称' }), { key: 'Escape' });
    window.removeEventListener('keydown', elsewhere);
    expect(elsewhere).not.toHaveBeenCalled();
    expect(document.getElementById('sidebar')).toBeNull();
    await act$(() => model.openPage('search'));
    expect(document.getElementById('middle')?.className).toBe('middle searching');
    expect(main().getAttribute('data-middle')).toBe('true');
  });

  it('shows the sidebar as an icon rail with a button that brings the library back', async () => {
    await show({ left: false });
    const sidebar = document.getElementById('sidebar')!;
    expect(sidebar.className).toBe('sidebar icon-rail');
    expect(within(sidebar).queryByRole('tree')).toBeNull();
    expect(document.querySelectorAll('.column-divider')).toHaveLength(1);
    await act$(() => fireEvent.click(within(sidebar).getByRole('button', { name: '展开文稿箱' })));
    expect(document.getElementById('sidebar')?.className).toBe('sidebar');
    expect(document.querySelectorAll('.column-divider')).toHaveLength(2);
  });

  it('sets the page style on the workbench and marks the current place', async () => {
    await show({ size: 22, indent: 2, typewriter: true });
    expect((main() as HTMLElement).style.getPropertyValue('--text-size')).toBe('22px');
    expect((main() as HTMLElement).style.getPropertyValue('--indent')).toBe('2em');
    expect(main().getAttribute('data-typewriter')).toBe('true');
    await act$(() => fireEvent.click(screen.getByRole('button', { name: '废纸篓' })));
    expect(screen.getByRole('button', { name: '废纸篓' }).getAttribute('aria-current')).toBe('page');
    expect(document.querySelector('.context-middle')?.getAttribute('data-context')).toBe('trash');
    expect(document.querySelector('.collection-toolbar-label')).not.toBeNull();
  });
});

describe('the manuscript list', () => {
  async function listed() {
    await show({ details: false });
  }

  it('counts the cards, filters them, and says why it is empty', async () => {
    await listed();
    const heading = () => document.querySelector('.list-context')!.textContent;
    expect(heading()).toBe('文稿箱3');
    const cards = () => [...document.querySelectorAll('.doc-card')].map((card) => card.textContent);
    expect(cards()).toEqual(['第一章 远行first.md', '无标题文稿second.md', 'T third.mdthird.md']);
    const filter = screen.getByRole('searchbox', { name: '筛选文稿' });
    await act$(() => fireEvent.change(filter, { target: { value: 'SECOND' } }));
    expect(cards()).toEqual(['无标题文稿second.md']);
    await act$(() => fireEvent.change(filter, { target: { value: 'zzz' } }));
    expect(screen.getByText('没有匹配的文稿。')).toBeTruthy();
    await act$(() => model.selectItem(managed('vol'), true));
    expect((screen.getByRole('searchbox', { name: '筛选文稿' }) as HTMLInputElement).value).toBe('');
    expect(heading()).toBe('vol1');
    await act$(() => model.selectItem({ root: 'away', rel: '' }, true));
    await act$(() => model.controller.setDirectory({ root: 'away', rel: 'none' }));
    expect(screen.getByText('此文件夹内还没有文稿。')).toBeTruthy();
  });

  it('opens the menu of a card at the pointer, kept inside the window, and renames from it', async () => {
    await listed();
    const card = screen.getByRole('button', { name: /^第一章 远行/ });
    await act$(() => fireEvent.contextMenu(card, { clientX: window.innerWidth, clientY: -20 }));
    const menu = screen.getByRole('menu');
    expect([menu.style.left, menu.style.top]).toEqual([`${window.innerWidth - 180}px`, '4px']);
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['重命名', '移入废纸篓']);
    await act$(() => fireEvent.click(within(menu).getByRole('menuitem', { name: '重命名' })));
    expect(screen.queryByRole('menu')).toBeNull();
    const field = screen.getByRole('textbox', { name: '名称' }) as HTMLInputElement;
    expect(field.value).toBe('first.md');
    const confirm = screen.getByRole('button', { name: '确认' }) as HTMLButtonElement;
    await act$(() => fireEvent.change(field, { target: { value: '   ' } }));
    expect(confirm.disabled).toBe(true);
    await act$(() => fireEvent.change(field, { target: { value: ' 序章.md ' } }));
    await act$(() => fireEvent.click(confirm));
    expect(core.named('mutate').map((call) => call.args)).toEqual([
      { op: { kind: 'rename', at: managed('first.md'), name: ' 序章.md ' } },
    ]);
  });

  it('closes the menu by its backdrop, a right click on it, and Escape', async () => {
    await listed();
    const card = screen.getByRole('button', { name: /^T third\.md/ });
    const open = () => act$(() => fireEvent.contextMenu(card, { clientX: 10, clientY: 10 }));
    await open();
    await act$(() => fireEvent.pointerDown(document.querySelector('.menu-back')!));
    expect(screen.queryByRole('menu')).toBeNull();
    await open();
    const back = document.querySelector('.menu-back')!;
    const shown = fireEvent.contextMenu(back);
    await act(settle);
    expect(shown).toBe(false);
    expect(screen.queryByRole('menu')).toBeNull();
    await open();
    await act$(() => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it("asks before moving a card to the trash, naming its title", async () => {
    await listed();
    await act$(() => fireEvent.click(screen.getByRole('button', { name: '移入废纸篓 · first.md' })));
    const sheet = screen.getByRole('dialog', { name: '移入废纸篓' });
    expect(within(sheet).getByText('可在废纸篓中还原。 第一章 远行')).toBeTruthy();
    await act$(() => fireEvent.click(within(sheet).getByRole('button', { name: '确认' })));
    expect(core.named('mutate').map((call) => call.args)).toEqual([{ op: { kind: 'trash', at: managed('first.md') } }]);
  });
});

describe('the context menu of a root', () => {
  it('unmounts an added folder after a confirmation that names the file manager', async () => {
    await show({ en: true });
    const row = screen.getByRole('treeitem', { name: 'away' });
    await act$(() => fireEvent.contextMenu(row, { clientX: 50, clientY: 60 }));
    const items = within(screen.getByRole('menu')).getAllByRole('menuitem');
    expect(items.map((item) => item.textContent)).toEqual(['New Manuscript', 'New Subfolder', 'Remove from Sidebar']);
    await act$(() => fireEvent.click(items[2]!));
    const sheet = screen.getByRole('dialog', { name: 'Unmount Folder' });
    expect(within(sheet).getByText(/The original files will remain available in your file manager\./)).toBeTruthy();
    await act$(() => fireEvent.click(within(sheet).getByRole('button', { name: 'Confirm' })));
    expect(core.named('mutate').map((call) => call.args)).toEqual([{ op: { kind: 'unmount', root: 'away' } }]);
  });
});

describe('the writing column', () => {
  it('without a manuscript: the view switch disabled, the empty editor with its key, a reconnect when offline', async () => {
    const tree = library();
    tree.roots[0]!.online = false;
    await show({}, tree);
    for (const button of within(screen.getByRole('group', { name: '正文视图' })).getAllByRole('button')) {
      expect((button as HTMLButtonElement).disabled).toBe(true);
    }
    const empty = document.querySelector('.empty-editor')!;
    expect(within(empty as HTMLElement).getByRole('heading', { name: '开始写作' })).toBeTruthy();
    const create = within(empty as HTMLElement).getByRole('button', { name: '新建文稿 Ctrl+N' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    expect(within(empty as HTMLElement).getByRole('button', { name: '重新授权文件夹' })).toBeTruthy();
  });

  it('shows the manifest warning, and a failure with a copy and a reload while edits are unsaved', async () => {
    const tree = library();
    tree.roots[0]!.warning = 'MANIFEST_INVALID';
    await show({}, tree);
    expect(screen.getByText('目录清单无法读取，现按磁盘目录展示。请核对 manifest.json。')).toBeTruthy();
    core.files.set('first.md', 'abc');
    await act$(() => model.selectItem(managed('first.md'), false));
    const session = model.controller.session.current!;
    core.answers.set('save_document', () => {
      throw 'READ_ONLY';
    });
    await act$(() => {
      session.view.dispatch({ changes: { from: 3, insert: 'd' }, userEvent: 'input.type' });
      model.saveNow();
    });
    const alert = screen.getByRole('alert');
    expect(within(alert).getByText('当前文稿为只读，可将修改另存为副本。')).toBeTruthy();
    expect(screen.queryByText('目录清单无法读取，现按磁盘目录展示。请核对 manifest.json。')).toBeNull();
    expect(within(alert).getByRole('button', { name: '另存副本' })).toBeTruthy();
    await act$(() => fireEvent.click(within(alert).getByRole('button', { name: '重新读取' })));
    expect(screen.getByRole('dialog', { name: '重新读取磁盘版本' })).toBeTruthy();
    await act$(() => fireEvent.click(within(alert).getByRole('button', { name: '关闭提示' })));
    expect(screen.queryByRole('alert')).toBeNull();
    session.destroy();
  });

  it('shows an export failure inside the sheet', async () => {
    await show();
    core.answers.set('export_text', () => {
      throw 'EMPTY_FOLDER';
    });
    await act$(() => model.detailsAction('export'));
    const sheet = screen.getByRole('dialog', { name: '导出交稿' });
    await act$(() => fireEvent.click(within(sheet).getByRole('button', { name: '导出…' })));
    expect(within(sheet).getByRole('alert').textContent).toBe('文件夹中没有可导出的文稿。');
    expect(screen.queryByText('文件夹中没有可导出的文稿。', { selector: '.notice *' })).toBeNull();
  });
});

describe('the search pane', () => {
  it('keeps its term and hits when Find is chosen again after a jump into another folder, and starts afresh for the other page', async () => {
    const { window: page } = await show();
    core.files.set('vol/inner.md', '风起于青萍之末');
    core.answers.set('find_in_library', () => ({
      total: 2,
      hits: [
        { item: managed('vol/inner.md'), at: 0, excerpt: '风起于青萍之末' },
        { item: managed('first.md'), at: 3, excerpt: '远行的风' },
      ],
    }));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const field = () => screen.getByRole('textbox', { name: '搜索文字' }) as HTMLInputElement;
    const hits = () => [...document.querySelectorAll('.search-hit')].map((hit) => hit.getAttribute('title'));
    await act$(() => model.menu('find'));
    await act$(() => fireEvent.change(field(), { target: { value: '风' } }));
    await act(() => vi.advanceTimersByTimeAsync(180));
    expect(hits()).toEqual(['vol/inner.md', 'first.md']);

    await act$(() => fireEvent.click(document.querySelector('.search-hit')!));
    expect(model.workspace().doc).toEqual(managed('vol/inner.md'));
    expect(model.workspace().dir).toEqual(managed('vol'));

    await act$(() => model.menu('find'));
    page.frame();
    expect(page.searchFieldSelected).toBe(1);
    expect(field().value).toBe('风');
    expect(hits()).toEqual(['vol/inner.md', 'first.md']);
    expect(document.querySelector('.search-summary')?.textContent).toBe('共 2 处刷新');
    // The pane now knows the hit's folder as the current one, and the
    // whole root it searches has not changed: no new search.
    expect(screen.getByRole('option', { name: '当前文件夹 · vol' })).toBeTruthy();
    expect(core.named('find_in_library')).toHaveLength(1);

    await act$(() => model.menu('search'));
    expect(field().value).toBe('');
    expect(hits()).toEqual([]);
    model.controller.session.current?.destroy();
  });
});
