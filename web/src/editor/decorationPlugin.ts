// Keeps the Markdown decorations of the visible ranges. While an input
// method composes they are only mapped through the changes; otherwise they
// are built again whenever what they show may have changed.

import { syntaxTree } from '@codemirror/language';
import { ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { compositionSettled, isComposing } from './composition';
import { markdownDecorations } from './markdownDecorations';
import { readingMode } from './modes';
import { setSearchHighlight } from './searchHighlight';
import { TypesettingRanges } from './typesettingRanges';

function needsRebuild(update: ViewUpdate): boolean {
  const { startState, state } = update;
  return (
    startState.field(TypesettingRanges) !== state.field(TypesettingRanges) ||
    update.docChanged ||
    update.viewportChanged ||
    update.selectionSet ||
    update.focusChanged ||
    startState.facet(readingMode) !== state.facet(readingMode) ||
    update.transactions.some((tr) => tr.effects.some((e) => e.is(compositionSettled) || e.is(setSearchHighlight))) ||
    syntaxTree(startState) !== syntaxTree(state)
  );
}

export const markdownDecorationPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;

    constructor(view: EditorView) {
      this.decorations = markdownDecorations(view.state, view.visibleRanges);
    }

    update(update: ViewUpdate) {
      if (isComposing(update.view)) {
        this.decorations = this.decorations.map(update.changes);
      } else if (needsRebuild(update)) {
        this.decorations = markdownDecorations(update.state, update.view.visibleRanges);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
