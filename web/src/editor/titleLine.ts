// The title line's decoration: the first line carries "manuscript-title",
// and "title-empty" as well while it is empty (the stylesheet shows a
// placeholder there).

import { StateField, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { titleLineMode } from './modes';

const title = Decoration.line({ class: 'manuscript-title' });
const emptyTitle = Decoration.line({ class: 'manuscript-title title-empty' });

function titleDecoration(state: EditorState): DecorationSet {
  const empty = state.doc.length === 0 || state.sliceDoc(0, 1) === '\n';
  return Decoration.set([(empty ? emptyTitle : title).range(0)]);
}

const titleField = StateField.define<DecorationSet>({
  create: titleDecoration,
  update: (value, tr) => (tr.docChanged ? titleDecoration(tr.state) : value),
  provide: (field) => EditorView.decorations.from(field),
});

export const titleLine: Extension = [titleLineMode.of(true), titleField];
