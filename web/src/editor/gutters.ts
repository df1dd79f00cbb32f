// The two gutters: heading labels ("H1" to "H6") at the left of the text and
// line numbers at its right. The line-number column's width is reserved by
// a spacer of zeros, replaced only when the number of lines gains or loses a
// digit.

import { syntaxTree } from '@codemirror/language';
import { gutter, GutterMarker, type ViewUpdate } from '@codemirror/view';
import { headingLevelAt } from './headingLevel';
import { titleLineMode } from './modes';

class TextMarker extends GutterMarker {
  constructor(readonly text: string) {
    super();
  }

  override eq(other: GutterMarker): boolean {
    return other instanceof TextMarker && other.text === this.text;
  }

  override toDOM(): Node {
    return document.createTextNode(this.text);
  }
}

const labels = [1, 2, 3, 4, 5, 6].map((level) => new TextMarker(`H${level}`));

export const HeadingLabelGutter = gutter({
  class: 'heading-labels',
  lineMarker(view, line) {
    const level = headingLevelAt(view.state, line.from);
    return level === 0 ? null : labels[level - 1]!;
  },
  lineMarkerChange: (update: ViewUpdate) =>
    update.docChanged ||
    syntaxTree(update.startState) !== syntaxTree(update.state) ||
    update.startState.facet(titleLineMode) !== update.state.facet(titleLineMode),
  initialSpacer: () => labels[1]!,
});

function digitSpacer(lines: number): TextMarker {
  return new TextMarker('0'.repeat(String(lines).length));
}

export const LineNumberGutter = gutter({
  class: 'line-numbers',
  side: 'after',
  lineMarker: (view, line) => new TextMarker(String(view.state.doc.lineAt(line.from).number)),
  lineMarkerChange: (update: ViewUpdate) => update.docChanged,
  initialSpacer: () => new TextMarker('000'),
  updateSpacer(spacer, update) {
    const digits = String(update.state.doc.lines).length;
    return spacer instanceof TextMarker && spacer.text.length === digits ? spacer : digitSpacer(update.state.doc.lines);
  },
});
