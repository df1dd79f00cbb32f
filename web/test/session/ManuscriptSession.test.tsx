// The open manuscript over a real editor, with fake timers, a fake core that
// applies the saved edits to its copy of the file, and a fake worker.
import { undo } from '@codemirror/commands';
import type { ChangeSpec } from '@codemirror/state';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { noBands, withBandValue, type TypesettingRanges as Ranges } from '../../src/editor/bands';
import type { Edit } from '../../src/editor/changesToEdits';
import { setTypesettingRanges, TypesettingRanges } from '../../src/editor/typesettingRanges';
import { readingMode } from '../../src/editor/modes';
import type { Analysis } from '../../src/session/analysis';
import { caretKey } from '../../src/session/caret';
import { closedText, ManuscriptSession, workerFailureText, type SaveStatus } from '../../src/session/ManuscriptSession';
import { invokeCommand } from '../../src/transport';
import { applyEdits, counts, FakeCore, FakeWorker } from './fakes';

vi.mock('../../src/transport', async (original) => ({
  ...(await original<typeof import('../../src/transport')>()),
  invokeCommand: vi.fn(),
}));
vi.mock('../../src/session/startAnalysisWorker', async () => {
  const { FakeWorker } = await import('./fakes');
  return { startAnalysisWorker: () => new FakeWorker() as unknown as Worker };
});

// The editor measures text ranges; jsdom lays nothing out.
if (typeof Range.prototype.getClientRects !== 'function') {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}

const item = { root: 'managed', rel: 'book/one.md' };
const key = caretKey(item);

let core: FakeCore;
let sessions: ManuscriptSession[];

beforeEach(() => {
  vi.useFakeTimers();
  sessions = [];
  FakeWorker.started = [];
  localStorage.clear();
});

afterEach(() => {
  for (const session of sessions) session.destroy();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

interface Opened {
  session: ManuscriptSession;
  worker: FakeWorker;
  statuses: SaveStatus[];
  errors: string[];
  analyses: Analysis[];
}

// Opens with the caret stored at the end of the text unless told otherwise.
function open(text = 'hello', styles: Ranges = noBands, caret: string | null = String(text.length)): Opened {
  if (caret !== null) localStorage.setItem(key, caret);
  core = new FakeCore(text);
  vi.mocked(invokeCommand).mockImplementation(((name: string, args: Record<string, unknown>) =>
    core.invoke(name, args)) as typeof invokeCommand);
  const host = document.createElement('div');
  document.body.append(host);
  const statuses: SaveStatus[] = [];
  const errors: string[] = [];
  const analyses: Analysis[] = [];
  const hooks = {
    analysis: (value: Analysis) => analyses.push(value),
    status: (text: SaveStatus) => statuses.push(text),
    error: (text: string) => errors.push(text),
  };
  const session = new ManuscriptSession(host, item, 'r0', text, hooks, key, { styles, token: 't0', titleLine: false });
  sessions.push(session);
  return { session, worker: FakeWorker.started.at(-1)!, statuses, errors, analyses };
}

// Types at the caret as the keyboard does.
function type(session: ManuscriptSession, text: string): void {
  const head = session.view.state.selection.main.head;
  session.view.dispatch({
    changes: { from: head, insert: text },
    selection: { anchor: head + text.length },
    userEvent: 'input.type',
  });
}

function setBand(session: ManuscriptSession, from: number, to: number, value: number | null): void {
  const ranges = withBandValue(session.view.state.field(TypesettingRanges), 'size', from, to, value);
  session.view.dispatch({ effects: setTypesettingRanges.of(ranges) });
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const text = (session: ManuscriptSession) => session.view.state.doc.toString();

describe('autosave timing', () => {
  it('saves about every 2.5 s while typing without pause, and everything typed reaches the file', async () => {
    const { session } = open('');
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(50);
    for (let t = 50; t < 10_000; t += 100) {
      type(session, 'a');
      await vi.advanceTimersByTimeAsync(100);
    }
    const saves = core.named('save_document').map((call) => call.at - start);
    expect(saves.length).toBe(4);
    expect(saves[0]).toBe(2550);
    for (let i = 1; i < saves.length; i++) expect(saves[i]! - saves[i - 1]!).toBeCloseTo(2500, -2);
    await vi.advanceTimersByTimeAsync(750);
    expect(core.text).toBe(text(session));
    expect(session.isDirty).toBe(false);
  });

  it('starts a save 750 ms after a burst of typing ends', async () => {
    const { session, statuses } = open();
    type(session, 'a');
    await vi.advanceTimersByTimeAsync(100);
    type(session, 'b');
    await vi.advanceTimersByTimeAsync(100);
    type(session, 'c');
    await vi.advanceTimersByTimeAsync(749);
    expect(core.calls).toEqual([]);
    expect(statuses.at(-1)).toBe('待保存');
    await vi.advanceTimersByTimeAsync(1);
    expect(core.names()).toEqual(['save_document']);
    expect(statuses.slice(-2)).toEqual(['正在保存', '已保存']);
  });

  it('saves what was typed during a save once more, against the revision the first returned', async () => {
    const { session } = open();
    type(session, '1');
    core.pause();
    await vi.advanceTimersByTimeAsync(750);
    type(session, '2');
    type(session, '3');
    const flushed = session.flush();
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.named('save_document').length).toBe(1);
    core.resume();
    await flushed;
    await vi.advanceTimersByTimeAsync(5000);
    const saves = core.named('save_document');
    expect(saves.map((s) => s.args['revision'])).toEqual(['r0', 'r1']);
    expect(saves[1]!.args['edits']).toEqual([{ from: 6, to: 6, text: '23' }]);
    expect(core.text).toBe('hello123');
  });

  it('starts no save while an input method composes, and one after the composition ended', async () => {
    const { session } = open();
    const content = session.view.contentDOM;
    content.dispatchEvent(new CompositionEvent('compositionstart'));
    expect(session.inComposition).toBe(true);
    type(session, '你');
    let flushed = false;
    const flush = session.flush().then(() => (flushed = true));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.calls).toEqual([]);
    expect(flushed).toBe(false);
    type(session, '好');
    content.dispatchEvent(new CompositionEvent('compositionend'));
    await settle();
    await flush;
    expect(core.names()).toEqual(['save_document']);
    expect(core.text).toBe('hello你好');
    expect(session.inComposition).toBe(false);
  });

  it('counts losing focus as the end of a composition the engine never ended', async () => {
    const { session } = open();
    session.view.contentDOM.dispatchEvent(new CompositionEvent('compositionstart'));
    type(session, '字');
    session.view.contentDOM.dispatchEvent(new FocusEvent('blur'));
    await settle();
    expect(session.inComposition).toBe(false);
    expect(core.text).toBe('hello字');
  });
});

describe('saves', () => {
  interface SaveCase {
    name: string;
    styles?: Ranges;
    act(session: ManuscriptSession): void;
    calls: { name: string; revision: string }[];
    file: string;
    bands: unknown;
  }
  const band = withBandValue(noBands, 'size', 0, 5, 24);
  it.each<SaveCase>([
    {
      name: 'text alone saves the text alone',
      act: (s) => type(s, '!'),
      calls: [{ name: 'save_document', revision: 'r0' }],
      file: 'hello!',
      bands: {},
    },
    {
      name: 'bands alone save the bands alone, with the current revision',
      act: (s) => setBand(s, 0, 2, 20),
      calls: [{ name: 'save_typesetting', revision: 'r0' }],
      file: 'hello',
      bands: { size: [{ from: 0, to: 2, value: 20 }] },
    },
    {
      name: 'text and bands: the text first, the bands with the revision it got',
      act: (s) => {
        type(s, '!');
        setBand(s, 0, 6, 20);
      },
      calls: [{ name: 'save_document', revision: 'r0' }, { name: 'save_typesetting', revision: 'r1' }],
      file: 'hello!',
      bands: { size: [{ from: 0, to: 6, value: 20 }] },
    },
    {
      name: 'with a band present a text change saves the moved bands too',
      styles: band,
      act: (s) => {
        s.view.dispatch({ changes: { from: 0, insert: '>>' } });
      },
      calls: [{ name: 'save_document', revision: 'r0' }, { name: 'save_typesetting', revision: 'r1' }],
      file: '>>hello',
      bands: { size: [{ from: 2, to: 7, value: 24 }] },
    },
  ])('$name', async ({ styles, act, calls, file, bands }) => {
    const { session, statuses } = open('hello', styles);
    act(session);
    expect(session.isDirty).toBe(true);
    expect(statuses.at(-1)).toBe('待保存');
    await vi.advanceTimersByTimeAsync(750);
    expect(core.calls.map((c) => ({ name: c.name, revision: c.args['revision'] }))).toEqual(calls);
    expect(core.text).toBe(file);
    expect(core.styles).toEqual(bands);
    expect(session.isDirty).toBe(false);
    expect(session.revision).toBe(core.revision);
    expect(statuses.at(-1)).toBe('已保存');
  });

  it('keeps every edit after a failed save, stops autosaving, and saves again only when asked', async () => {
    const { session, statuses, errors } = open();
    type(session, 'A');
    core.failNext('save_document', 'CONFLICT');
    await vi.advanceTimersByTimeAsync(750);
    expect(errors).toEqual(['CONFLICT']);
    expect(statuses.at(-1)).toBe('保存失败');
    type(session, 'B');
    expect(statuses.at(-1)).toBe('保存失败');
    session.view.contentDOM.dispatchEvent(new FocusEvent('blur'));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.named('save_document').length).toBe(1);
    expect(session.isDirty).toBe(true);
    await session.flush();
    const retry = core.named('save_document')[1]!;
    expect(retry.args['revision']).toBe('r0');
    expect(retry.args['edits']).toEqual([{ from: 5, to: 5, text: 'AB' }]);
    expect(core.text).toBe('helloAB');
    expect(statuses.at(-1)).toBe('已保存');
    type(session, 'C');
    await vi.advanceTimersByTimeAsync(750);
    expect(core.text).toBe('helloABC');
  });

  interface HeldFailureCase {
    name: string;
    failed: ChangeSpec;
    // In offsets of the text after `failed`.
    typed: ChangeSpec;
    file: string;
    edits: Edit[];
  }
  it.each<HeldFailureCase>([
    {
      name: 'after the failed change',
      failed: { from: 5, insert: 'A' },
      typed: { from: 6, insert: 'B' },
      file: 'helloAB',
      edits: [{ from: 5, to: 5, text: 'AB' }],
    },
    {
      name: 'before the failed change',
      failed: { from: 5, insert: 'A' },
      typed: { from: 0, insert: 'X' },
      file: 'XhelloA',
      edits: [{ from: 0, to: 0, text: 'X' }, { from: 5, to: 5, text: 'A' }],
    },
    {
      // Same lengths, so only the order of composition tells the two apart.
      name: 'over the failed change',
      failed: { from: 0, to: 1, insert: 'J' },
      typed: { from: 0, to: 1, insert: 'K' },
      file: 'Kello',
      edits: [{ from: 0, to: 1, text: 'K' }],
    },
    {
      name: 'inside the failed change, deleting part of it',
      failed: { from: 5, insert: 'ABC' },
      typed: { from: 6, to: 7 },
      file: 'helloAC',
      edits: [{ from: 5, to: 5, text: 'AC' }],
    },
  ])('retries a failed save together with what was typed $name while it was in flight', async (c) => {
    const { session, errors } = open('hello');
    session.view.dispatch({ changes: c.failed });
    core.pause();
    core.failNext('save_document', 'READ_ONLY');
    const saving = session.flush();
    expect(core.names()).toEqual(['save_document']);
    session.view.dispatch({ changes: c.typed });
    core.resume();
    await expect(saving).rejects.toBe('READ_ONLY');
    expect(errors).toEqual(['READ_ONLY']);
    expect(text(session)).toBe(c.file);
    expect(session.isDirty).toBe(true);
    // What was typed during the save had asked for an autosave; after the
    // failure only an explicit flush saves again.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.named('save_document').length).toBe(1);
    await session.flush();
    const saves = core.named('save_document');
    expect(saves.length).toBe(2);
    const retry = saves[1]!.args;
    expect(retry['revision']).toBe('r0');
    expect(applyEdits('hello', retry['edits'] as Edit[])).toBe(c.file);
    expect(retry['edits']).toEqual(c.edits);
    expect(core.text).toBe(c.file);
    expect(session.isDirty).toBe(false);
  });

  it('rejects the flush that saw the failure, and any flush waiting on it', async () => {
    const { session } = open();
    type(session, 'A');
    core.pause();
    core.failNext('save_document', 'READ_ONLY');
    const first = session.flush();
    const second = session.flush();
    core.resume();
    await expect(first).rejects.toBe('READ_ONLY');
    await expect(second).rejects.toBe('READ_ONLY');
  });

  it('keeps the new revision when only the bands failed, and then saves the bands alone', async () => {
    const { session, errors } = open('hello', band);
    type(session, '!');
    core.failNext('save_typesetting', 'TYPE_CONFLICT');
    await expect(session.flush()).rejects.toBe('TYPE_CONFLICT');
    expect(errors).toEqual(['TYPE_CONFLICT']);
    expect(session.revision).toBe('r1');
    expect(session.pending).toBeNull();
    expect(session.isDirty).toBe(true);
    await session.flush();
    expect(core.names()).toEqual(['save_document', 'save_typesetting', 'save_typesetting']);
    expect(core.calls[2]!.args['revision']).toBe('r1');
    expect(session.isDirty).toBe(false);
  });

  it.each([
    ['text', 'save_document', noBands],
    ['bands', 'save_typesetting', band],
  ])('drops the failure of a save of the %s that ends after the session was closed', async (_name, command, styles) => {
    const { session, statuses, errors } = open('hello', styles);
    type(session, 'A');
    core.pause();
    core.failNext(command, 'CONFLICT');
    const flush = session.flush();
    const waiting = session.flush();
    session.destroy();
    core.resume();
    await expect(flush).resolves.toBeUndefined();
    await expect(waiting).resolves.toBeUndefined();
    expect(core.names()).toContain(command);
    expect(errors).toEqual([]);
    expect(statuses).not.toContain('保存失败');
  });

  it('saves nothing on destroy', async () => {
    const { session } = open();
    type(session, 'A');
    session.destroy();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.calls).toEqual([]);
    await session.flush();
    expect(core.calls).toEqual([]);
  });
});

describe('analysis', () => {
  it('sends the worker the text once, then the edits of each update in offsets before it', async () => {
    const { session, worker } = open('ab');
    type(session, 'c');
    session.view.dispatch({ changes: [{ from: 0, to: 1 }, { from: 3, insert: 'd' }] });
    core.pause();
    await vi.advanceTimersByTimeAsync(750);
    expect(worker.messages).toEqual([
      { type: 'open', seq: 0, text: 'ab' },
      { type: 'edit', seq: 1, edits: [{ from: 2, to: 2, text: 'c' }] },
      { type: 'edit', seq: 2, edits: [{ from: 0, to: 1, text: '' }, { from: 3, to: 3, text: 'd' }] },
    ]);
    core.resume();
  });

  it('caches each saved revision once, whichever of the save and the analysis ends last', async () => {
    const { session, worker, analyses } = open();
    // The save ends first.
    type(session, '1');
    await vi.advanceTimersByTimeAsync(750);
    expect(core.named('cache_analysis')).toEqual([]);
    worker.reply(0, counts(1));
    expect(analyses).toEqual([]);
    worker.reply(1, counts(2));
    worker.reply(1, counts(2));
    expect(analyses).toEqual([counts(2), counts(2)]);
    // The analysis ends first.
    type(session, '2');
    worker.reply(2, counts(3));
    expect(core.named('cache_analysis').length).toBe(1);
    await vi.advanceTimersByTimeAsync(750);
    expect(core.named('cache_analysis').map((c) => c.args)).toEqual([
      { at: item, revision: 'r1', value: counts(2) },
      { at: item, revision: 'r2', value: counts(3) },
    ]);
  });

  it('tries a failed cache again at the next occasion', async () => {
    const { worker } = open();
    core.failNext('cache_analysis', 'UNKNOWN_ROOT');
    worker.reply(0, counts(1));
    await settle();
    worker.reply(0, counts(1));
    await settle();
    worker.reply(0, counts(1));
    expect(core.named('cache_analysis').map((c) => c.args['revision'])).toEqual(['r0', 'r0']);
  });

  it('answers analysis() with the value of the latest text', async () => {
    const { session, worker } = open();
    type(session, 'x');
    const asked = session.analysis();
    worker.reply(0, counts(1));
    worker.reply(1, counts(9));
    await expect(asked).resolves.toEqual(counts(9));
    await expect(session.analysis()).resolves.toEqual(counts(9));
  });

  it('rejects waiting and later analysis() calls once closed', async () => {
    const { session, worker } = open();
    const asked = session.analysis();
    session.destroy();
    await expect(asked).rejects.toBe(closedText);
    await expect(session.analysis()).rejects.toBe(closedText);
    expect(worker.terminated).toBe(true);
  });

  it('stops the counts after a worker failure and reports it once; saving goes on', async () => {
    const { session, worker, errors, analyses } = open();
    const asked = session.analysis();
    worker.fail();
    worker.fail();
    await expect(asked).rejects.toBe(workerFailureText);
    await expect(session.analysis()).rejects.toBe(workerFailureText);
    expect(errors).toEqual([workerFailureText]);
    worker.reply(0, counts(1));
    type(session, '!');
    await vi.advanceTimersByTimeAsync(750);
    expect(analyses).toEqual([]);
    expect(worker.messages.length).toBe(1);
    expect(core.names()).toEqual(['save_document']);
  });
});

describe('caret', () => {
  it('opens at the stored caret, clamped and off a surrogate pair', () => {
    const caretOf = (stored: string | null) => open('a😀b', noBands, stored).session.view.state.selection.main.head;
    expect(caretOf('3')).toBe(3);
    expect(caretOf('2')).toBe(1);
    expect(caretOf('400')).toBe(4);
    localStorage.clear();
    expect(caretOf(null)).toBe(0);
  });

  it('stores the caret 450 ms after the last move, on request and on destroy', async () => {
    const { session } = open('hello world', noBands, null);
    session.view.dispatch({ selection: { anchor: 2 } });
    await vi.advanceTimersByTimeAsync(300);
    session.view.dispatch({ selection: { anchor: 4 } });
    await vi.advanceTimersByTimeAsync(449);
    expect(localStorage.getItem(key)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(localStorage.getItem(key)).toBe('4');
    session.view.dispatch({ selection: { anchor: 7 } });
    session.persistPosition();
    expect(localStorage.getItem(key)).toBe('7');
    session.view.dispatch({ selection: { anchor: 9 } });
    session.destroy();
    expect(localStorage.getItem(key)).toBe('9');
  });

  it('opens and types on when storage throws', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const { session } = open('hello', noBands, null);
    expect(session.view.state.selection.main.head).toBe(0);
    type(session, 'x');
    await vi.advanceTimersByTimeAsync(750);
    session.persistPosition();
    expect(core.text).toBe('xhello');
  });
});

describe('views and jumps', () => {
  it('jumps to a clamped offset and ends the undo group there', () => {
    const { session } = open('hello');
    session.jump(99);
    type(session, 'ab');
    session.jump(0);
    expect(session.view.state.selection.main.head).toBe(0);
    type(session, 'c');
    undo(session.view);
    expect(text(session)).toBe('helloab');
  });

  it('enters and leaves reading mode and freezing, both read-only', () => {
    const { session } = open();
    session.preview(true);
    expect(session.view.state.facet(readingMode)).toBe(true);
    expect(session.view.state.readOnly).toBe(true);
    session.preview(false);
    expect(session.view.state.readOnly).toBe(false);
    session.freeze(true);
    expect(session.frozen).toBe(true);
    expect(session.view.state.readOnly).toBe(true);
    session.freeze(false);
    expect(session.view.state.readOnly).toBe(false);
  });

  it('takes a selection made in the reading view as the editor selection, and only there', () => {
    const { session } = open('first line\nsecond', noBands, '0');
    const selectInSecondLine = () => {
      const line = session.view.contentDOM.querySelectorAll('.cm-line')[1]!;
      document.getSelection()!.setBaseAndExtent(line.firstChild!, 1, line.firstChild!, 4);
      session.captureReadingSelection();
      return session.view.state.selection.main;
    };
    expect(selectInSecondLine()).toMatchObject({ anchor: 0, head: 0 });
    session.preview(true);
    expect(selectInSecondLine()).toMatchObject({ anchor: 11 + 1, head: 11 + 4 });
  });

  it('tells the type listeners of new bands, selections and changes of selected text', () => {
    const { session } = open('hello');
    const heard = vi.fn();
    session.typeListeners.add(heard);
    type(session, 'x');
    session.view.dispatch({ changes: { from: 0, insert: 'y' } });
    expect(heard).toHaveBeenCalledTimes(1);
    setBand(session, 0, 2, 20);
    session.view.dispatch({ selection: { anchor: 0, head: 3 } });
    session.view.dispatch({ changes: { from: 5, insert: 'z' } });
    expect(heard).toHaveBeenCalledTimes(4);
  });
});
