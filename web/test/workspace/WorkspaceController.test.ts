// The workspace controller over a fake core, fake window events and fake
// open manuscripts: the queue, opening, taking change results, structural
// changes, the copy, the welcome step, refreshes, the quit and drops.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { itemKey, type Item } from '../../src/items';
import { caretKey } from '../../src/session/caret';
import type { Change } from '../../src/workspace/change';
import { WorkspaceController } from '../../src/workspace/WorkspaceController';
import { managedRootItem, type ChangeResult, type Workspace } from '../../src/workspace/workspace';
import { MemoryStorage } from '../fakeStorage';
import { FakeHost, FakeRoad, Gate, makeTree, settle, type FakeSession } from './fakeRoad';

const managed = (rel: string): Item => ({ root: 'managed', rel });

const library = makeTree(['managed', 'book/', 'book/one.md', 'book/two.md', 'loose.md', 'book2/', 'book2/x.md']);

let storage: MemoryStorage;
let road: FakeRoad;
let controller: WorkspaceController<FakeSession, FakeHost>;

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  road = new FakeRoad(library);
  for (const rel of ['book/one.md', 'book/two.md', 'loose.md', 'book2/x.md', 'welcome.md']) road.files.set(`managed:${rel}`, `text of ${rel}`);
});

afterEach(() => {
  controller?.dispose();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// A started controller whose welcome step has ended.
async function started(en = false): Promise<WorkspaceController<FakeSession, FakeHost>> {
  controller = new WorkspaceController(en, road);
  controller.host.current = new FakeHost();
  controller.start();
  await settle();
  road.log.length = 0;
  road.calls.length = 0;
  return controller;
}

const state = () => controller.record();

async function opened(rel: string): Promise<FakeSession> {
  await controller.queue(() => controller.open(managed(rel)));
  return controller.session.current!;
}

const result = (tree: Workspace, selection: Item | null): ChangeResult => ({ tree, selection });

describe('the queue', () => {
  it('starts each operation after the earlier ones settled, whatever their durations, and goes on after a failure', async () => {
    await started();
    const steps: string[] = [];
    const slow = new Gate();
    const op = (label: string, wait?: Gate, fail?: unknown) => async () => {
      steps.push(`start ${label}`);
      if (wait) await wait.promise;
      steps.push(`end ${label}`);
      if (fail !== undefined) throw fail;
    };
    const first = controller.queue(op('a', slow));
    const second = controller.queue(op('b', undefined, 'NAME_EXISTS'));
    const third = controller.queue(op('c'));
    await settle();
    expect(steps).toEqual(['start a']);
    slow.open();
    await Promise.all([first, second, third]);
    expect(steps).toEqual(['start a', 'end a', 'start b', 'end b', 'start c', 'end c']);
    expect(state().error).toBe('NAME_EXISTS');
    await expect(second).resolves.toBeUndefined();
  });

  it('hands the failure to a caller who wants the result and shows it too, as text', async () => {
    await started();
    await expect(controller.queue(async () => 7, true)).resolves.toBe(7);
    const failing = controller.queue(async () => {
      throw new TypeError('no such thing');
    }, true);
    await expect(failing).rejects.toThrow('no such thing');
    expect(state().error).toBe('TypeError: no such thing');
    await expect(controller.queue(async () => 'next', true)).resolves.toBe('next');
  });

  it('drops replies and failures that arrive after the page went, and opens nothing then', async () => {
    await started();
    const heard = vi.fn();
    controller.subscribe(heard);
    road.held.set('workspace', new Gate());
    const gate = road.held.get('workspace')!;
    const refresh = controller.refresh();
    road.tree = makeTree(['managed', 'other.md']);
    road.held.set('read_document', new Gate());
    const read = road.held.get('read_document')!;
    controller.select(managed('loose.md'), false);
    const failing = controller.queue(async () => {
      throw 'LATE';
    });
    await settle();
    controller.dispose();
    gate.open();
    await refresh;
    read.open();
    await failing;
    await settle();
    expect(heard).not.toHaveBeenCalled();
    expect(state().tree).toBe(library);
    expect(state().error).toBe('');
    expect(road.sessions).toEqual([]);
  });
});

describe('listeners', () => {
  it('are all removed when the page goes, also one whose removal arrives later', async () => {
    await started();
    expect(road.hub.dispatch('reredi-disk', null)).toBe(true);
    road.listenGate = new Gate();
    const late = new WorkspaceController(false, road);
    late.start();
    late.dispose();
    road.listenGate.open();
    await settle();
    const before = road.unlistened;
    controller.dispose();
    expect(road.unlistened - before).toBe(5);
    for (const event of ['reredi-disk', 'reredi-quit', 'reredi-files-dropped', 'window-close-requested']) {
      expect(road.hub.dispatch(event, null)).toBe(false);
    }
    expect(road.focusListeners.size).toBe(0);
  });
});

describe('the welcome step', () => {
  it('opens an unedited letter without focus, keeps the managed root current unexpanded, and sets ready', async () => {
    storage.setItem('velloma11.expanded', JSON.stringify([itemKey(managed('book'))]));
    road.answerMutate(result(library, managed('welcome.md')));
    controller = new WorkspaceController(true, road);
    controller.host.current = new FakeHost();
    expect(state().ready).toBe(false);
    controller.start();
    await settle();
    expect(road.calls[0]).toEqual({ name: 'mutate', args: { op: { kind: 'welcome', en: true } } });
    expect(road.log).toEqual(['call mutate welcome', 'read welcome.md', 'call read_typesetting', 'open welcome.md']);
    expect(state()).toMatchObject({ ready: true, doc: managed('welcome.md'), dir: managedRootItem, tree: library });
    expect([...state().opened]).toEqual([itemKey(managed('book'))]);
    expect(controller.session.current!.label).toBe('Manuscript');
  });

  it('shows a failure, then the tree read afterwards; when that fails too, ready is still set', async () => {
    road.answerMutate('CONFIG_INVALID');
    await started();
    expect(state()).toMatchObject({ ready: true, error: 'CONFIG_INVALID', tree: library });

    road = new FakeRoad(library);
    road.answerMutate('CONFIG_INVALID');
    road.answers.set('workspace', () => {
      throw 'ACCESS';
    });
    await started();
    expect(state()).toMatchObject({ ready: true, error: 'ACCESS', tree: { roots: [] } });
  });
});

describe('opening a manuscript', () => {
  it('saves the old one, reads the new one, saves the old one again when it was typed in meanwhile, then replaces it', async () => {
    await started();
    const one = await opened('book/one.md');
    road.log.length = 0;
    road.held.set('read_typesetting', new Gate());
    const gate = road.held.get('read_typesetting')!;
    const opening = controller.queue(() => controller.open(managed('loose.md')));
    await settle();
    one.isDirty = true;
    gate.open();
    await opening;
    expect(road.log).toEqual([
      'flush one.md',
      'read loose.md',
      'call read_typesetting',
      'flush one.md',
      'caret one.md',
      'destroy one.md',
      'open loose.md',
      'focus loose.md',
    ]);
    expect(road.calls.at(-1)).toEqual({
      name: 'read_typesetting',
      args: { at: managed('loose.md'), revision: 'rev loose.md' },
    });
    const loose = controller.session.current!;
    expect(loose.positionKey).toBe(caretKey(managed('loose.md')));
    expect(loose.label).toBe('小说正文');
    expect(state()).toMatchObject({ doc: managed('loose.md'), dir: managedRootItem, status: '已保存' });
    expect(controller.host.current!.emptied).toBe(2);
  });

  it.each<[string, { flush?: boolean; discard?: boolean; reuse?: boolean; focus?: boolean }, string, string[]]>([
    ['the same manuscript is kept and focused', {}, 'book/one.md', ['focus one.md']],
    ['the same manuscript read again without reuse', { reuse: false, flush: false, focus: false }, 'book/one.md',
      ['read one.md', 'call read_typesetting', 'flush one.md', 'caret one.md', 'destroy one.md', 'open one.md']],
    ['discarding drops the unsaved edits', { flush: false, discard: true }, 'loose.md',
      ['read loose.md', 'call read_typesetting', 'caret one.md', 'destroy one.md', 'open loose.md', 'focus loose.md']],
  ])('%s', async (_name, options, rel, log) => {
    await started();
    const one = await opened('book/one.md');
    one.isDirty = true;
    road.log.length = 0;
    await controller.queue(() => controller.open(managed(rel), options));
    expect(road.log).toEqual(log);
  });

  it('keeps the old manuscript open and unchanged when its save, the read or the typesetting fails', async () => {
    await started();
    const one = await opened('book/one.md');
    one.flushes.push('READ_ONLY');
    await controller.queue(() => controller.open(managed('loose.md')));
    expect(state().error).toBe('READ_ONLY');
    expect(road.log).not.toContain('read loose.md');
    await controller.queue(() => controller.open(managed('gone.md')));
    expect(state().error).toBe('MISSING');
    road.answers.set('read_typesetting', () => {
      throw 'MANIFEST_INVALID';
    });
    await controller.queue(() => controller.open(managed('loose.md')));
    expect(state().error).toBe('MANIFEST_INVALID');
    expect(controller.session.current).toBe(one);
    expect(one.dead).toBe(false);
    expect(state().doc).toEqual(managed('book/one.md'));
  });

  it('takes the hooks of the open manuscript only', async () => {
    await started();
    const one = await opened('book/one.md');
    one.hooks.status('待保存');
    one.hooks.analysis({ words: 3, characters: 3, lines: 1, headings: [] });
    one.hooks.error('CONFLICT');
    expect(state()).toMatchObject({ status: '待保存', analysis: { words: 3 }, error: 'CONFLICT' });
    await opened('loose.md');
    expect(state()).toMatchObject({ status: '已保存', analysis: { words: 0, lines: 1 } });
    one.hooks.status('保存失败');
    one.hooks.error('stale');
    expect(state()).toMatchObject({ status: '已保存', error: 'CONFLICT' });
  });
});

describe('taking a change result', () => {
  it.each<[string, Workspace, Item | null, boolean, Partial<{ doc: Item | null; dir: Item }>]>([
    ['a folder selection becomes current', library, managed('book2'), true, { doc: managed('book/one.md'), dir: managed('book2') }],
    ['without select the selection is ignored', library, managed('book2'), false, { doc: managed('book/one.md'), dir: managed('book') }],
    ['a vanished manuscript closes', makeTree(['managed', 'book/', 'book/two.md']), null, true, { doc: null, dir: managed('book') }],
    ['a vanished folder gives the managed root', makeTree(['managed', 'book2/']), null, true, { doc: null, dir: managedRootItem }],
    ['a vanished root gives the managed root', makeTree(['other', 'book/', 'book/one.md']), null, true, { doc: null, dir: managedRootItem }],
  ])('%s', async (_name, tree, selection, select, expected) => {
    await started();
    const one = await opened('book/one.md');
    await controller.apply(result(tree, selection), select);
    expect(state()).toMatchObject({ tree, ...expected });
    expect(one.dead).toBe(expected.doc === null);
    if (expected.doc === null) expect(state().status).toBe('已保存');
  });

  it('opens a manuscript selection without saving first, and expands a folder selection with its ancestors', async () => {
    await started();
    const deep = makeTree(['managed', 'a/', 'a/b/', 'a/b/c/', 'a/b/c/d.md']);
    road.files.set('managed:a/b/c/d.md', 'd');
    await controller.apply(result(deep, managed('a/b/c')));
    expect(JSON.parse(storage.getItem('velloma11.expanded')!)).toEqual(
      [managedRootItem, managed('a/b/c'), managed('a/b'), managed('a')].map(itemKey),
    );
    const one = await opened('loose.md');
    road.log.length = 0;
    await controller.apply(result(deep, managed('a/b/c/d.md')));
    expect(road.log.slice(0, 2)).toEqual(['read d.md', 'call read_typesetting']);
    expect(one.dead).toBe(true);
    expect(state().dir).toEqual(managed('a/b/c'));
  });
});

describe('structural changes', () => {
  it('save first and stop before mutate when the save fails', async () => {
    await started();
    const one = await opened('book/one.md');
    one.flushes.push('READ_ONLY');
    road.log.length = 0;
    await controller.mutate({ kind: 'trash', at: managed('book/one.md') });
    expect(road.log).toEqual(['flush one.md']);
    expect(state()).toMatchObject({ error: 'READ_ONLY', tree: library, doc: managed('book/one.md') });
  });

  it.each<[string, Change, boolean]>([
    ['move keeps the editor read-only', { kind: 'move', at: managed('loose.md'), to: managed('book') }, true],
    ['rename keeps the editor read-only', { kind: 'rename', at: managed('loose.md'), name: 'x' }, true],
    ['trash keeps the editor read-only', { kind: 'trash', at: managed('loose.md') }, true],
    ['unmount keeps the editor read-only', { kind: 'unmount', root: 'r1' }, true],
    ['newFolder leaves the editor editable', { kind: 'newFolder', dir: managed(''), name: 'x' }, false],
    ['tag leaves the editor editable', { kind: 'tag', at: managed('loose.md'), tag: 't', remove: false }, false],
  ])('%s while it runs, and a refusal changes nothing', async (_name, change, freezes) => {
    await started();
    await opened('book/one.md');
    road.answerMutate('INVALID_NAME');
    road.log.length = 0;
    await expect(controller.mutate(change, true)).rejects.toBe('INVALID_NAME');
    const kind = change.kind;
    expect(road.log).toEqual(
      freezes
        ? ['flush one.md', 'freeze one.md true', `call mutate ${kind}`, 'freeze one.md false']
        : ['flush one.md', `call mutate ${kind}`],
    );
    expect(state()).toMatchObject({ error: 'INVALID_NAME', tree: library, dir: managed('book'), doc: managed('book/one.md') });
  });

  it('run one after the other, the second seeing the tree of the first', async () => {
    await started();
    const first = makeTree(['managed', 'n/']);
    const second = makeTree(['managed', 'n/', 'm/']);
    const replies = [result(first, managed('n')), result(second, managed('m'))];
    const seen: Workspace[] = [];
    road.answers.set('mutate', () => {
      seen.push(controller.treeRef.current);
      return replies.shift();
    });
    road.held.set('mutate', new Gate());
    const gate = road.held.get('mutate')!;
    const one = controller.mutate({ kind: 'newFolder', dir: managedRootItem, name: 'n' });
    const two = controller.mutate({ kind: 'newFolder', dir: managedRootItem, name: 'm' });
    await settle();
    expect(road.named('mutate')).toHaveLength(1);
    gate.open();
    await Promise.all([one, two]);
    expect(seen).toEqual([library, first]);
    expect(state()).toMatchObject({ tree: second, dir: managed('m') });
  });

  it('reopen the open manuscript at its new place with its caret when a rename or move carries it', async () => {
    await started();
    const one = await opened('book/one.md');
    one.head = 42;
    const renamed = makeTree(['managed', '卷一/', '卷一/one.md', '卷一/two.md', 'loose.md']);
    road.files.set('managed:卷一/one.md', 'text of one');
    road.answerMutate(result(renamed, managed('卷一')));
    road.log.length = 0;
    await controller.mutate({ kind: 'rename', at: managed('book'), name: '卷一' });
    expect(road.log).toEqual([
      'flush one.md',
      'freeze one.md true',
      'call mutate rename',
      'read one.md',
      'call read_typesetting',
      'caret one.md',
      'destroy one.md',
      'open one.md',
      'focus one.md',
    ]);
    const reopened = controller.session.current!;
    expect(reopened.at).toEqual(managed('卷一/one.md'));
    expect(reopened.head).toBe(42);
    expect(reopened.frozen).toBe(false);
    expect(state()).toMatchObject({ tree: renamed, doc: managed('卷一/one.md'), dir: managed('卷一') });
  });

  it('open a moved manuscript that was not open; reordering the open one keeps its editor', async () => {
    await started();
    const one = await opened('book/one.md');
    const moved = makeTree(['managed', 'book/', 'book/one.md', 'book/two.md', 'book/loose.md', 'book2/']);
    road.files.set('managed:book/loose.md', 'loose');
    road.answerMutate(result(moved, managed('book/loose.md')), result(moved, managed('book/loose.md')));
    await controller.mutate({ kind: 'move', at: managed('loose.md'), to: managed('book') });
    expect(state().doc).toEqual(managed('book/loose.md'));
    expect(one.dead).toBe(true);
    const loose = controller.session.current!;
    road.log.length = 0;
    await controller.mutate({ kind: 'move', at: managed('book/loose.md'), to: managed('book'), before: 'one.md' });
    expect(road.log).toEqual(['flush loose.md', 'freeze loose.md true', 'call mutate move', 'focus loose.md', 'freeze loose.md false']);
    expect(controller.session.current).toBe(loose);
  });

  it('close the editor when the open manuscript is trashed, keeping the current folder', async () => {
    await started();
    const one = await opened('book/one.md');
    road.answerMutate(result(makeTree(['managed', 'book/', 'book/two.md']), null));
    await controller.mutate({ kind: 'trash', at: managed('book/one.md') });
    expect(one.dead).toBe(true);
    expect(controller.session.current).toBeNull();
    expect(state()).toMatchObject({ doc: null, dir: managed('book'), status: '已保存' });
  });

  it('make the managed root current when the current folder’s root is unmounted', async () => {
    const two = makeTree(['managed', 'a.md'], ['r1', 'sub/', 'sub/c.md']);
    road = new FakeRoad(two);
    road.files.set('r1:sub/c.md', 'c');
    await started();
    await controller.queue(() => controller.open({ root: 'r1', rel: 'sub/c.md' }));
    expect(state().dir).toEqual({ root: 'r1', rel: 'sub' });
    road.answerMutate(result(makeTree(['managed', 'a.md']), null));
    await controller.mutate({ kind: 'unmount', root: 'r1' });
    expect(state()).toMatchObject({ doc: null, dir: managedRootItem });
    expect(state().opened.has(itemKey(managedRootItem))).toBe(true);
  });

  it.each<Change>([
    { kind: 'note', root: 'managed', text: 'idea' },
    { kind: 'tag', at: managed('loose.md'), tag: 't', remove: false },
    { kind: 'restore', root: 'managed', key: 'k' },
    { kind: 'purgeTrash', root: 'managed', keys: ['k'], revision: 'r' },
  ])('$kind never changes the selection', async (change) => {
    await started();
    road.answerMutate(result(library, managed('loose.md')));
    await expect(controller.mutate(change, true)).resolves.toEqual(result(library, managed('loose.md')));
    expect(state()).toMatchObject({ doc: null, dir: managedRootItem });
  });
});

describe('saving a copy', () => {
  it('freezes, writes the editor text beside the manuscript, opens the copy dropping the edits, and clears the failure', async () => {
    await started(true);
    const one = await opened('book/one.md');
    one.text = 'unsaved text';
    one.isDirty = true;
    controller.setError('READ_ONLY');
    road.files.set('managed:book/one – Copy.md', 'unsaved text');
    road.answerMutate(result(library, managed('book/one – Copy.md')));
    road.log.length = 0;
    await controller.dirtyCopy();
    expect(road.named('mutate')[0]!.args).toEqual({
      op: { kind: 'copyDraft', dir: managed('book'), name: 'one – Copy', text: 'unsaved text' },
    });
    expect(road.log).toEqual([
      'freeze one.md true',
      'call mutate copyDraft',
      'read one – Copy.md',
      'call read_typesetting',
      'caret one.md',
      'destroy one.md',
      'open one – Copy.md',
      'focus one – Copy.md',
    ]);
    expect(state()).toMatchObject({ error: '', doc: managed('book/one – Copy.md') });
  });

  it('leaves the editor editable and the failure shown when the copy fails; does nothing without a manuscript', async () => {
    await started();
    await controller.dirtyCopy();
    expect(road.calls).toEqual([]);
    const one = await opened('loose.md');
    road.answerMutate('INVALID_NAME');
    await controller.dirtyCopy();
    expect(one.frozen).toBe(false);
    expect(state().error).toBe('INVALID_NAME');
  });
});

describe('refreshing', () => {
  it('reads the tree once 300 ms after a burst of disk events, never while hidden, and at once on a window focus', async () => {
    vi.useFakeTimers();
    await started();
    for (let i = 0; i < 20; i++) {
      road.hub.dispatch('reredi-disk', null);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(road.named('workspace')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(road.named('workspace')).toHaveLength(1);
    road.shown = false;
    road.hub.dispatch('reredi-disk', null);
    road.focusWindow();
    await vi.advanceTimersByTimeAsync(1000);
    expect(road.named('workspace')).toHaveLength(1);
    road.shown = true;
    road.focusWindow();
    await vi.advanceTimersByTimeAsync(0);
    expect(road.named('workspace')).toHaveLength(2);
    road.hub.dispatch('reredi-disk', null);
    controller.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(road.named('workspace')).toHaveLength(2);
  });

  it('does not listen before the welcome step ended', async () => {
    road.held.set('mutate', new Gate());
    const gate = road.held.get('mutate')!;
    controller = new WorkspaceController(false, road);
    controller.start();
    await settle();
    expect(road.hub.dispatch('reredi-disk', null)).toBe(false);
    expect(road.focusListeners.size).toBe(0);
    gate.open();
    await settle();
    expect(road.hub.dispatch('reredi-disk', null)).toBe(true);
    expect(road.focusListeners.size).toBe(1);
  });
});

describe('the quit', () => {
  it.each(['window-close-requested', 'reredi-quit'])('on %s saves, freezes, saves again, stores the caret and closes', async (event) => {
    await started();
    await opened('book/one.md');
    road.log.length = 0;
    road.hub.dispatch(event, null);
    await settle();
    expect(road.log).toEqual(['flush one.md', 'freeze one.md true', 'flush one.md', 'caret one.md', 'call window_action']);
    expect(road.named('window_action')[0]!.args).toEqual({ action: 'close' });
  });

  it.each<[string, number, string[]]>([
    ['the first save fails: nothing frozen', 0, ['flush one.md']],
    ['the second save fails: editable again', 1, ['flush one.md', 'freeze one.md true', 'flush one.md', 'freeze one.md false']],
  ])('stays open when %s', async (_name, failing, log) => {
    await started();
    const one = await opened('book/one.md');
    one.flushes.push(...(failing === 0 ? ['READ_ONLY'] : [null, 'READ_ONLY']));
    road.log.length = 0;
    await controller.quitFlow();
    expect(road.log).toEqual(log);
    expect(one.frozen).toBe(false);
    expect(state().error).toBe('READ_ONLY');
  });

  it('waits for the work queued before it, and closes without a manuscript', async () => {
    await started();
    const gate = new Gate();
    void controller.queue(() => gate.promise);
    road.hub.dispatch('window-close-requested', null);
    await settle();
    expect(road.named('window_action')).toHaveLength(0);
    gate.open();
    await settle();
    expect(road.named('window_action')).toHaveLength(1);
  });
});

describe('dropped files', () => {
  it.each<[string, { item: Item; folder: boolean } | null, Item]>([
    ['a manuscript row: its folder', { item: managed('book/two.md'), folder: false }, managed('book')],
    ['a folder row: that folder', { item: managed('book2'), folder: true }, managed('book2')],
    ['a root row: that root', { item: { root: 'r1', rel: '' }, folder: true }, { root: 'r1', rel: '' }],
    ['no row: the current folder when the drop arrived', null, managed('book')],
  ])('import into %s, after saving, then open the last import', async (_name, hit, target) => {
    await started(true);
    await opened('book/one.md');
    road.ratio = 2;
    const points: [number, number][] = [];
    road.hit = (x, y) => {
      points.push([x, y]);
      return hit && { ...hit, before: false };
    };
    const gate = new Gate();
    void controller.queue(() => gate.promise);
    road.files.set('managed:book/new.md', 'imported');
    const imported = makeTree(['managed', 'book/', 'book/one.md', 'book/new.md']);
    road.answers.set('collect_drop', () => result(imported, managed('book/new.md')));
    road.log.length = 0;
    road.hub.dispatch('reredi-files-dropped', [300, 101]);
    controller.setDirectory(managed('book2'));
    gate.open();
    await settle();
    expect(points).toEqual([[150, 50.5]]);
    expect(road.named('collect_drop')[0]!.args).toEqual({ dir: target, en: true });
    expect(road.log.slice(0, 4)).toEqual(['flush one.md', 'call collect_drop', 'flush one.md', 'read new.md']);
    expect(state().doc).toEqual(managed('book/new.md'));
  });
});

describe('expansion', () => {
  it('starts with only the managed root, or the stored keys, vanished ones kept', async () => {
    await started();
    expect([...state().opened]).toEqual([itemKey(managedRootItem)]);
    controller.dispose();
    const stored = [itemKey(managed('gone')), itemKey(managed('book'))];
    storage.setItem('velloma11.expanded', JSON.stringify(stored));
    await started();
    expect([...state().opened]).toEqual(stored);
    storage.setItem('velloma11.expanded', '{"not": "a list"}');
    controller.dispose();
    await started();
    expect([...state().opened]).toEqual([itemKey(managedRootItem)]);
  });

  it('is stored on every toggle and on a folder change that expands', async () => {
    await started();
    const stored = () => JSON.parse(storage.getItem('velloma11.expanded')!);
    controller.toggle(managed('book'));
    expect(stored()).toEqual([itemKey(managedRootItem), itemKey(managed('book'))]);
    controller.toggle(managedRootItem);
    expect(stored()).toEqual([itemKey(managed('book'))]);
    controller.setDirectory(managed('book2'), false);
    expect(stored()).toEqual([itemKey(managed('book'))]);
    controller.select(managed('book2'), true);
    expect(stored()).toEqual([itemKey(managed('book')), itemKey(managed('book2')), itemKey(managedRootItem)]);
    expect(state().dir).toEqual(managed('book2'));
  });
});
