// The callbacks the workbench hands the later pages, over a fake core and
// open manuscripts with a real editor state: jumps into the editor, the
// chapter split, chapter renumbering of one manuscript and of a folder, and
// text styles.
import { isolateHistory, undo } from '@codemirror/commands';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Item } from '../../src/items';
import type { OutlineNode } from '../../src/atlas/outline';
import { searchHighlight } from '../../src/editor/searchHighlight';
import type { TidyResult } from '../../src/typesetting/tidy';
import { MemoryStorage } from '../fakeStorage';
import { makeTree } from '../workspace/fakeRoad';
import { openIn, settle, startBench, type Bench } from './fakes';

const managed = (rel: string): Item => ({ root: 'managed', rel });
const library = () =>
  makeTree(['managed', 'book/', 'book/one.md', 'book/sub/', 'book/sub/two.md', 'bookish/', 'bookish/x.md', 'loose.md']);

let bench: Bench;

beforeEach(async () => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  bench = await startBench(library());
});

afterEach(() => {
  bench.model.dispose();
  vi.unstubAllGlobals();
});

const view = () => bench.model.state();
const ws = () => bench.model.workspace();

describe('search jump', () => {
  const hit = (at: number) => ({ item: managed('book/one.md'), at, excerpt: '' });

  it('opens the hit without focus, switches to editing, marks the term and moves the caret next frame', async () => {
    await openIn(bench, managed('loose.md'));
    await bench.model.setViewMode('md');
    bench.model.openPage('notes');
    bench.core.files.set('managed:book/one.md', '第一章 远行\n他走了。');
    await expect(bench.model.searchJump(hit(7), '他走')).resolves.toBe(true);
    const session = bench.session();
    expect(session.at).toEqual(managed('book/one.md'));
    expect(view()).toMatchObject({ viewMode: 'edit', collection: null });
    expect(session.view.state.field(searchHighlight)).toBe('他走');
    expect(bench.core.log).not.toContain('focus one.md');
    bench.window.frame();
    expect(session.view.state.selection.main.head).toBe(7);
  });

  it.each([
    { name: 'the text moved', at: 3 },
    { name: 'the hit lies past the end', at: 14 },
  ])('opens the manuscript but leaves mode and caret alone when $name', async ({ at }) => {
    await openIn(bench, managed('loose.md'));
    await bench.model.setViewMode('md');
    bench.core.files.set('managed:book/one.md', '第一章 远行\n他走了。');
    await expect(bench.model.searchJump(hit(at), '他走')).resolves.toBe(false);
    expect(bench.session().at).toEqual(managed('book/one.md'));
    expect(view().viewMode).toBe('md');
    bench.window.frame();
    expect(bench.core.log.filter((line) => line.startsWith('jump'))).toEqual([]);
  });

  it('fails when the open fails', async () => {
    await expect(bench.model.searchJump(hit(0), 'x')).rejects.toBe('MISSING');
  });
});

describe('details jump', () => {
  it('moves the caret next frame, or in the DOCX view sets where the preview is to show', async () => {
    const session = await openIn(bench, managed('loose.md'), 'a\nb\nc');
    bench.model.openPage('trash');
    bench.model.detailsJump(2);
    expect(view().collection).toBeNull();
    bench.window.frame();
    expect(bench.core.log).toEqual(['jump loose.md 2']);
    await bench.model.setViewMode('word');
    bench.model.detailsJump(4);
    expect(view().previewTarget).toEqual({ at: managed('loose.md'), from: 4 });
    expect(session.view.state.selection.main.head).toBe(2);
  });
});

describe('atlas jump', () => {
  const entry = (revision: string, from = 3): OutlineNode => ({
    id: 'n',
    label: 'x',
    kind: 'section',
    children: [],
    source: { at: managed('book/one.md'), revision, from },
  });

  it('opens the manuscript and moves the caret in "edit" when its revision is the outline\'s', async () => {
    bench.core.files.set('managed:book/one.md', '0123456789');
    await bench.model.setViewMode('md');
    bench.model.openPage('atlas');
    await bench.model.atlasJump(entry('rev book/one.md'));
    expect(view().viewMode).toBe('edit');
    bench.window.frame();
    expect(bench.core.log).toContain('jump one.md 3');
  });

  it('refuses a changed manuscript with the message the atlas shows', async () => {
    bench.core.files.set('managed:book/one.md', '0123456789');
    await expect(bench.model.atlasJump(entry('older'))).rejects.toBe('书稿已变化，请重新生成大纲。');
    bench.model.changePreferences({ en: true });
    await expect(bench.model.atlasJump(entry('older'))).rejects.toBe('The manuscript changed. Regenerate the outline.');
  });

  it('ignores an entry without a source', async () => {
    await bench.model.atlasJump({ id: 'b', label: 'book', kind: 'book', children: [] });
    expect(bench.core.calls).toEqual([]);
  });
});

describe('preview edit', () => {
  it('switches to editing and moves the caret next frame, beating a pending change of view', async () => {
    await openIn(bench, managed('loose.md'), 'abcdef');
    await bench.model.setViewMode('word');
    const pending = bench.model.setViewMode('md');
    bench.model.previewEdit(4);
    await pending;
    expect(view().viewMode).toBe('edit');
    bench.core.log.length = 0;
    bench.window.frame();
    expect(bench.core.log).toEqual(['measure loose.md', 'jump loose.md 4']);
  });
});

describe('split apply', () => {
  it('saves, waits for the counts and splits into the current folder with the plan of the headings', async () => {
    const session = await openIn(bench, managed('book/one.md'), '# 第一章\n甲\n# 第二章\n乙');
    session.type('丙');
    session.analysisValue = {
      words: 4,
      characters: 4,
      lines: 4,
      headings: [
        { from: 0, line: 1, level: 1, title: '第一章' },
        { from: 8, line: 3, level: 1, title: '第二章' },
      ],
    };
    bench.model.openPage('split');
    bench.model.splitApply('novel');
    expect(view().page).toBeNull();
    await settle();
    expect(bench.core.calls.map((call) => call.name)).toContain('mutate');
    const op = bench.core.named('mutate')[0]!.args['op'];
    expect(op).toEqual({
      kind: 'split',
      at: managed('book/one.md'),
      dir: managed('book'),
      revision: 'rev book/one.md+',
      parts: [
        { from: 0, title: '第一章', group: 0, volume: '', kind: '章节' },
        { from: 8, title: '第二章', group: 0, volume: '', kind: '章节' },
      ],
    });
    expect(bench.core.log.indexOf('flush one.md')).toBeLessThan(bench.core.log.indexOf('call mutate'));
  });

  it('does nothing without an open manuscript', async () => {
    bench.model.openPage('split');
    bench.model.splitApply('levels');
    await settle();
    expect(view().page).toBe('split');
    expect(bench.core.calls).toEqual([]);
  });
});

describe('folder renumbering', () => {
  it("takes every manuscript under the open manuscript's folder, from the latest tree", async () => {
    expect(bench.model.folderMembers()).toEqual([]);
    await openIn(bench, managed('book/one.md'));
    expect(bench.model.folderMembers()).toEqual([managed('book/one.md'), managed('book/sub/two.md')]);
    await openIn(bench, managed('loose.md'));
    expect(bench.model.folderMembers()).toHaveLength(4);
  });

  const chapters = [{ at: managed('book/one.md'), revision: 'r', edits: [{ from: 1, to: 2, text: '1' }] }];

  it('freezes, saves, stores the caret, renumbers, reads the manuscript again and refreshes the tree', async () => {
    const session = await openIn(bench, managed('book/one.md'), '第二章');
    const state = session.view.state;
    await bench.model.folderApply(session, state, chapters);
    expect(bench.core.log).toEqual([
      'freeze one.md true',
      'flush one.md',
      'caret one.md',
      'call tidy_folder',
      'call read_typesetting',
      'destroy one.md',
      'open one.md',
      'call workspace',
    ]);
    expect(bench.core.named('tidy_folder')[0]!.args).toEqual({ folder: managed('book'), chapters });
    expect(bench.session()).not.toBe(session);
  });

  it.each([
    { name: 'the text changed since the preview', spoil: (b: Bench) => b.session().type('x') },
    { name: 'it is frozen', spoil: (b: Bench) => b.session().freeze(true) },
    { name: 'input is being composed', spoil: (b: Bench) => void (b.session().inComposition = true) },
  ])('fails with "CONFLICT" when $name', async ({ spoil }) => {
    const session = await openIn(bench, managed('book/one.md'));
    const state = session.view.state;
    spoil(bench);
    await expect(bench.model.folderApply(session, state, chapters)).rejects.toBe('CONFLICT');
    expect(bench.core.named('tidy_folder')).toEqual([]);
  });

  it('unfreezes the manuscript when the core refuses', async () => {
    const session = await openIn(bench, managed('book/one.md'));
    bench.core.answers.set('tidy_folder', () => {
      throw 'RECOVERY_REQUIRED';
    });
    await expect(bench.model.folderApply(session, session.view.state, chapters)).rejects.toBe('RECOVERY_REQUIRED');
    expect(session.frozen).toBe(false);
    expect(session.view.state.readOnly).toBe(false);
  });
});

describe('renumbering preview apply', () => {
  const result: TidyResult = { edits: [{ from: 1, to: 2, insert: '1' }], sample: null, nextNumber: 2 };

  it('applies the edits as one formatting step in "edit", undone in one', async () => {
    const session = await openIn(bench, managed('loose.md'), '第二章');
    await bench.model.setViewMode('md');
    session.view.dispatch({ changes: { from: 3, insert: '。' }, annotations: isolateHistory.of('full') });
    const state = session.view.state;
    expect(bench.model.previewApply(session, state, result)).toBe(true);
    expect(session.text).toBe('第1章。');
    expect(view().viewMode).toBe('edit');
    expect(session.view.state.readOnly).toBe(false);
    undo({ state: session.view.state, dispatch: (tr) => session.view.dispatch(tr) });
    expect(session.text).toBe('第二章。');
  });

  it('refuses a stale preview and a frozen editor, which keeps its reading view', async () => {
    const session = await openIn(bench, managed('loose.md'), '第二章');
    const state = session.view.state;
    session.type('x');
    expect(bench.model.previewApply(session, state, result)).toBe(false);
    await bench.model.setViewMode('md');
    session.freeze(true);
    expect(bench.model.previewApply(session, session.view.state, result)).toBe(false);
    session.frozen = false;
    // Frozen in the editor but not marked: still read-only after leaving the reading view.
    expect(bench.model.previewApply(session, session.view.state, result)).toBe(false);
    expect(session.previews.at(-1)).toBe(true);
    expect(view().viewMode).toBe('md');
    expect(session.text).toBe('第二章x');
  });
});

describe('text style apply', () => {
  it("styles the editor's selection and switches to editing", async () => {
    const session = await openIn(bench, managed('loose.md'), 'one\ntwo');
    session.view.dispatch({ selection: { anchor: 5 } });
    await bench.model.setViewMode('md');
    bench.model.textStyleApply('h2');
    expect(session.text).toBe('one\n## two');
    expect(view().viewMode).toBe('edit');
  });

  it('styles the passage the preview reports in the DOCX view, and nothing when it reports none', async () => {
    const session = await openIn(bench, managed('loose.md'), 'one\ntwo');
    await bench.model.setViewMode('word');
    bench.model.rangeReader.current = () => null;
    bench.model.textStyleApply('h1');
    expect(session.text).toBe('one\ntwo');
    expect(view().viewMode).toBe('word');
    bench.model.rangeReader.current = () => ({ anchor: 0, head: 2 });
    bench.model.textStyleApply('h1');
    expect(session.text).toBe('# one\ntwo');
  });

  it('does nothing while input is composed', async () => {
    const session = await openIn(bench, managed('loose.md'), 'one');
    session.inComposition = true;
    bench.model.textStyleApply('h1');
    expect(session.text).toBe('one');
    expect(ws().error).toBe('');
  });
});
