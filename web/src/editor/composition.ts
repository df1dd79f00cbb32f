// Input-method composition. From a composition's start until a settle step
// just after its end the editor is in `composingViews`; meanwhile the
// decorations are only mapped and the typewriter holds still, so nothing
// moves the text the input method is composing. The settle step dispatches
// `compositionSettled`, which restyles the text.

import { StateEffect, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';

export const composingViews = new WeakSet<EditorView>();

export const compositionSettled = StateEffect.define<null>();

export function isComposing(view: EditorView): boolean {
  return view.composing || composingViews.has(view);
}

// Tells the owner when a composition starts and ends and when the editor
// loses focus.
export function compositionObservers(onComposing: (composing: boolean) => void, onBlur: () => void): Extension {
  return ViewPlugin.fromClass(
    class {
      private settle: ReturnType<typeof setTimeout> | undefined;

      constructor(readonly view: EditorView) {}

      start() {
        // A new composition before the last one settled continues it.
        clearTimeout(this.settle);
        this.settle = undefined;
        composingViews.add(this.view);
        onComposing(true);
      }

      end() {
        onComposing(false);
        clearTimeout(this.settle);
        this.settle = setTimeout(() => {
          this.settle = undefined;
          composingViews.delete(this.view);
          if (this.view.dom.isConnected) this.view.dispatch({ effects: compositionSettled.of(null) });
        }, 0);
      }

      destroy() {
        clearTimeout(this.settle);
        composingViews.delete(this.view);
      }
    },
    {
      eventObservers: {
        compositionstart() {
          this.start();
        },
        compositionend() {
          this.end();
        },
        blur() {
          onBlur();
        },
      },
    },
  );
}
