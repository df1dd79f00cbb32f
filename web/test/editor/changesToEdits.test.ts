import { ChangeSet, EditorState, type ChangeSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { changesToEdits, type Edit } from '../../src/editor/changesToEdits';

// Applies the edits as the core does: offsets in the old text, UTF-16 units.
function applyEdits(text: string, edits: Edit[]): string {
  let out = text;
  for (const edit of [...edits].reverse()) out = out.slice(0, edit.from) + edit.text + out.slice(edit.to);
  return out;
}

describe('changesToEdits', () => {
  it.each<[string, string, ChangeSpec[][]]>([
    ['one insertion after astral characters', '😀😀 end', [[{ from: 4, insert: '𝄞' }]]],
    ['typing, then deleting across the typed text', 'a😀b\nc', [[{ from: 3, insert: 'xy' }], [{ from: 1, to: 4 }], [{ from: 0, insert: '\n' }]]],
    ['several ranges in one step and later steps around them', '第一章\n😀正文😀\n尾', [
      [{ from: 0, to: 1, insert: '序' }, { from: 4, to: 6 }, { from: 10, insert: '𝄞𝄞' }],
      [{ from: 2, insert: '😀' }],
      [{ from: 0, to: 3 }],
    ]],
    ['an edit undone by a later one', 'abc', [[{ from: 1, insert: '😀' }], [{ from: 1, to: 3 }]]],
  ])('%s', (_name, doc, steps) => {
    let state = EditorState.create({ doc });
    let pending = ChangeSet.empty(doc.length);
    for (const step of steps) {
      const tr = state.update({ changes: step });
      pending = pending.compose(tr.changes);
      state = tr.state;
    }
    const edits = changesToEdits(pending);
    expect(applyEdits(doc, edits)).toBe(state.doc.toString());
    for (let i = 1; i < edits.length; i++) expect(edits[i]!.from).toBeGreaterThanOrEqual(edits[i - 1]!.to);
  });

  it('gives one edit per range in ascending order, the inserted text with its line breaks', () => {
    const changes = ChangeSet.of([{ from: 6, to: 7, insert: 'a\nb' }, { from: 0, insert: '😀' }], 10);
    expect(changesToEdits(changes)).toEqual([
      { from: 0, to: 0, text: '😀' },
      { from: 6, to: 7, text: 'a\nb' },
    ]);
    expect(changesToEdits(ChangeSet.empty(5))).toEqual([]);
  });
});
