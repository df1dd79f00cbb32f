// The heading level of a line for the heading-label gutter: 1 to 6 for an
// ATX heading, 0 for anything else. The line's text alone decides until the
// parser reaches the line; afterwards the syntax tree does, so a "#" line in
// a code block or an HTML block gets no label. The title line never has one.

import { syntaxTree, syntaxTreeAvailable } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import { titleLineMode } from './modes';

const atxOpening = /^( {0,3})(#{1,6})(?:[ \t]|$)/;

export function headingLevelAt(editor: EditorState | { readonly state: EditorState }, lineStart: number): number {
  const state = 'doc' in editor ? editor : editor.state;
  const line = state.doc.lineAt(lineStart);
  if (line.number === 1 && state.facet(titleLineMode)) return 0;
  const match = atxOpening.exec(line.text);
  if (!match) return 0;
  const level = match[2]!.length;
  const hash = line.from + match[1]!.length;
  if (!syntaxTreeAvailable(state, hash + 1)) return level;
  const node = syntaxTree(state).resolveInner(hash + 1, -1);
  const isHeading = (name: string | undefined) => name !== undefined && name.startsWith('ATXHeading');
  return isHeading(node.name) || isHeading(node.parent?.name) ? level : 0;
}
