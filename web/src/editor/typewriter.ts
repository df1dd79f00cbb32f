// Typewriter scrolling: after an edit or a caret move the caret line is
// scrolled back to the middle of the scroller, when the workbench asks for
// it ("data-typewriter" is "true" on an ancestor), the editor has focus, and
// neither reading mode nor a composition is on. Measured in the view's
// measuring phase and scrolled in its writing phase, so it forces no extra
// layout; distances of 6 px or less are left alone.

import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view';
import { isComposing } from './composition';
import { readingMode } from './modes';

const slack = 6;

export const typewriterScrolling = ViewPlugin.fromClass(
  class {
    update(update: ViewUpdate) {
      if (!update.docChanged && !update.selectionSet) return;
      const view = update.view;
      if (isComposing(view) || view.state.facet(readingMode) || !view.hasFocus) return;
      if (!view.dom.closest('[data-typewriter="true"]')) return;
      view.requestMeasure({
        key: this,
        read(v: EditorView) {
          const caret = v.coordsAtPos(v.state.selection.main.head);
          if (!caret) return 0;
          const scroller = v.scrollDOM.getBoundingClientRect();
          return caret.top - scroller.top - scroller.height / 2;
        },
        write(distance: number, v: EditorView) {
          if (Math.abs(distance) > slack && !isComposing(v)) v.scrollDOM.scrollTop += distance;
        },
      });
    }
  },
);
