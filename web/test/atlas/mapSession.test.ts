import { describe, expect, it, vi } from 'vitest';
import { MapSession } from '../../src/atlas/mapSession';
import { makeNode } from '../../src/atlas/outline';
import { emptyOverlay, type MapOverlay } from '../../src/atlas/overlay';
import { FakeMaps, flushPromises } from './fakeMaps';

const key = '["book",""]';
const scope = { root: 'r1', rel: '' };

function open(fake: FakeMaps) {
  const blocked: boolean[] = [];
  const session = new MapSession(scope, key, { invoke: fake.invoke, blocked: (on) => blocked.push(on) });
  return { session, blocked, last: () => blocked[blocked.length - 1] };
}

async function loaded(fake: FakeMaps) {
  const opened = open(fake);
  await opened.session.load();
  return opened;
}

const renamed = (overlay: MapOverlay, id: string, label: string): MapOverlay => ({
  ...overlay,
  labels: { ...overlay.labels, [id]: label },
});

describe('loading', () => {
  it('takes the stored revision and changes, every part present', async () => {
    const fake = new FakeMaps();
    fake.files.set(key, { revision: 'rev-9', changes: { labels: { a: 'A' } } as unknown as MapOverlay });
    const { session } = await loaded(fake);
    expect(session.snapshot()).toMatchObject({ loaded: true, error: '', unsaved: false });
    expect(session.snapshot().overlay).toEqual({ ...emptyOverlay, labels: { a: 'A' } });
    session.commit(renamed(session.overlay, 'b', 'B'));
    await flushPromises();
    expect(fake.named('save_diagram')[0]!.args).toMatchObject({ at: scope, key, revision: 'rev-9' });
  });

  it('ignores edits before the map is loaded and after a failed load', async () => {
    const fake = new FakeMaps();
    const release = fake.hold('load_diagram');
    const { session, blocked } = open(fake);
    const loading = session.load();
    expect(session.commit(renamed(emptyOverlay, 'a', 'A'))).toBe(false);
    release();
    await loading;
    fake.failNext('load_diagram', 'ACCESS');
    const failed = open(fake);
    await failed.session.load();
    expect(failed.session.snapshot()).toMatchObject({ loaded: false, error: 'ACCESS' });
    expect(failed.session.commit(renamed(emptyOverlay, 'a', 'A'))).toBe(false);
    expect(fake.named('save_diagram')).toHaveLength(0);
    expect(blocked).toEqual([]);
  });
});

describe('the save chain', () => {
  it('saves two edits made during a save as exactly one more save of the newest overlay', async () => {
    const fake = new FakeMaps();
    const { session, blocked } = await loaded(fake);
    const release = fake.hold('save_diagram');
    const first = renamed(session.overlay, 'a', 'one');
    session.commit(first);
    expect(session.snapshot()).toMatchObject({ saving: true, unsaved: true });
    const second = renamed(session.overlay, 'a', 'two');
    session.commit(second);
    const third = renamed(session.overlay, 'b', 'three');
    session.commit(third);
    release();
    await flushPromises();
    const saves = fake.named('save_diagram');
    expect(saves.map((call) => call.args.changes)).toEqual([first, third]);
    expect(saves.map((call) => call.args.revision)).toEqual([null, 'rev-1']);
    expect(session.snapshot()).toMatchObject({ saving: false, unsaved: false, error: '' });
    expect(blocked).toEqual([true, false]);
  });

  it('refuses a first save when a file appeared meanwhile and stays blocked until a retry succeeds', async () => {
    const fake = new FakeMaps();
    const { session, last } = await loaded(fake);
    fake.writeElsewhere(key, emptyOverlay);
    session.commit(renamed(session.overlay, 'a', 'A'));
    await flushPromises();
    expect(session.snapshot()).toMatchObject({ error: 'MAP_CONFLICT', unsaved: true, saving: false });
    expect(last()).toBe(true);
    // Another edit while the chain has failed starts a new one at once.
    session.commit(renamed(session.overlay, 'b', 'B'));
    await flushPromises();
    expect(fake.named('save_diagram')).toHaveLength(2);
    expect(last()).toBe(true);
    fake.files.delete(key);
    await session.saveChain();
    expect(session.snapshot()).toMatchObject({ error: '', unsaved: false });
    expect(last()).toBe(false);
  });

  it('keeps saving after the view let go of it', async () => {
    const fake = new FakeMaps();
    const { session, last } = await loaded(fake);
    const seen = vi.fn();
    const unsubscribe = session.subscribe(seen);
    const release = fake.hold('save_diagram');
    session.commit(renamed(session.overlay, 'a', 'A'));
    unsubscribe();
    seen.mockClear();
    release();
    await flushPromises();
    expect(fake.files.get(key)?.changes.labels).toEqual({ a: 'A' });
    expect(seen).not.toHaveBeenCalled();
    expect(last()).toBe(false);
  });
});

describe('discarding', () => {
  it('takes the stored map again, drops the local one and unblocks', async () => {
    const fake = new FakeMaps();
    const { session, last } = await loaded(fake);
    const theirs = renamed(emptyOverlay, 'x', 'theirs');
    fake.writeElsewhere(key, theirs);
    session.commit(renamed(session.overlay, 'a', 'mine'));
    await flushPromises();
    expect(session.snapshot().error).toBe('MAP_CONFLICT');
    await session.discard();
    expect(session.snapshot()).toMatchObject({ loaded: true, error: '', unsaved: false, overlay: theirs });
    expect(last()).toBe(false);
    session.commit(renamed(session.overlay, 'b', 'B'));
    await flushPromises();
    expect(fake.named('save_diagram').at(-1)!.args.revision).toBe('rev-1');
  });

  it('unblocks even when the reload fails, leaving the map unloaded with the failure', async () => {
    const fake = new FakeMaps();
    const { session, blocked } = await loaded(fake);
    fake.failNext('save_diagram', 'No such file or directory');
    session.commit(renamed(session.overlay, 'a', 'A'));
    await flushPromises();
    expect(blocked).toEqual([true]);
    fake.failNext('load_diagram', 'No such file or directory');
    await session.discard();
    expect(blocked).toEqual([true, false]);
    expect(session.snapshot()).toMatchObject({ loaded: false, error: 'No such file or directory', unsaved: false });
    expect(session.snapshot().overlay).toBe(emptyOverlay);
    expect(session.commit(renamed(session.overlay, 'b', 'B'))).toBe(false);
  });

  it('waits for a running save and drops an older load', async () => {
    const fake = new FakeMaps();
    const { session } = await loaded(fake);
    fake.failNext('save_diagram', 'EIO');
    session.commit(renamed(session.overlay, 'a', 'A'));
    await flushPromises();
    const release = fake.hold('save_diagram');
    session.commit(renamed(session.overlay, 'b', 'B'));
    await session.discard();
    expect(fake.named('load_diagram')).toHaveLength(1);
    release();
    await flushPromises();
    const holdLoad = fake.hold('load_diagram');
    const stale = session.discard();
    await session.discard();
    const fresh = session.snapshot().overlay;
    fake.writeElsewhere(key, renamed(emptyOverlay, 'x', 'later'));
    holdLoad();
    await stale;
    expect(session.snapshot()).toMatchObject({ loaded: true, error: '' });
    expect(session.snapshot().overlay).toBe(fresh);
  });
});

describe('title edits', () => {
  it.each([
    ['a new title renames the node', '  Dawn  ', { a: 'Dawn' }, null],
    ['only spaces restore the label', '   ', {}, 'Old'],
    ['the same title restores the label', ' Old ', {}, 'Old'],
  ])('%s', async (_name, text, labels, restore) => {
    const fake = new FakeMaps();
    const { session, blocked } = await loaded(fake);
    session.editLabel('a', 'O', 'Old');
    session.editLabel('a', text, 'O');
    expect(session.labelPending).toEqual({ id: 'a', text, shown: 'Old' });
    expect(session.commitLabel()).toEqual({ id: 'a', restore });
    await flushPromises();
    expect(session.snapshot().overlay.labels).toEqual(labels);
    expect(session.labelPending).toBeNull();
    expect(blocked.at(-1)).toBe(false);
    expect(session.commitLabel()).toBeNull();
  });

  it('keeps the page blocked by a pending title edit when a save ends', async () => {
    const fake = new FakeMaps();
    const { session, last } = await loaded(fake);
    const release = fake.hold('save_diagram');
    session.commit(renamed(session.overlay, 'b', 'B'));
    session.editLabel('a', 'Typing', 'Old');
    release();
    await flushPromises();
    expect(last()).toBe(true);
    session.commitLabel();
    await flushPromises();
    expect(last()).toBe(false);
  });

  it('restoring a label keeps the page blocked while the overlay is unsaved', async () => {
    const fake = new FakeMaps();
    const { session, last } = await loaded(fake);
    fake.failNext('save_diagram', 'EIO');
    session.commit(renamed(session.overlay, 'b', 'B'));
    await flushPromises();
    session.editLabel('a', ' ', 'Old');
    session.commitLabel();
    expect(last()).toBe(true);
  });
});

describe('exporting', () => {
  const root = { ...makeNode('root', 'Book', 'book'), children: [makeNode('a', 'A', 'file')] };

  it('hands the worker the shown tree and the core its text under the root label', async () => {
    const fake = new FakeMaps();
    const draw = vi.fn(async () => '<svg/>');
    const session = new MapSession(scope, key, { invoke: fake.invoke, blocked: () => undefined, draw });
    await session.load();
    await session.exportMap(root, 'opml', true, new AbortController().signal);
    expect(draw).toHaveBeenCalledWith(root, 'opml', true, expect.anything());
    expect(fake.named('export_diagram')[0]!.args).toEqual({ name: 'Book', format: 'opml', content: '<svg/>', en: true });
    expect(session.snapshot()).toMatchObject({ exporting: false, exported: true });
    session.commit(renamed(session.overlay, 'a', 'B'));
    expect(session.snapshot().exported).toBe(false);
  });

  it.each([
    ['a cancelled dialog', null, false, ''],
    ['a failing worker', 'Error: boom', false, 'Error: boom'],
  ])('%s', async (_name, failure, exported, error) => {
    const fake = new FakeMaps();
    fake.exportAnswer = false;
    const draw = failure === null ? async () => 'text' : () => Promise.reject(failure);
    const session = new MapSession(scope, key, { invoke: fake.invoke, blocked: () => undefined, draw });
    await session.load();
    await session.exportMap(root, 'svg', false, new AbortController().signal);
    expect(session.snapshot()).toMatchObject({ exporting: false, exported, error });
    expect(fake.named('export_diagram')).toHaveLength(failure === null ? 1 : 0);
  });
});
