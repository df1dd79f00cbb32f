// The editor's change records as the core's document edits: one edit per
// changed range, ascending and never overlapping, with offsets in the text
// before the changes. Given the composition of every change since the last
// save, the offsets refer to the text as last saved, which is what
// `save_document` and the analysis worker expect.

import type { ChangeSet } from '@codemirror/state';

export interface Edit {
  from: number;
  to: number;
  text: string;
}

export function changesToEdits(changes: ChangeSet): Edit[] {
  const edits: Edit[] = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    edits.push({ from: fromA, to: toA, text: inserted.toString() });
  });
  return edits;
}
