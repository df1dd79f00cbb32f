// The menu's Select All while the editor has focus: the whole text is
// selected in the editor's own state. The engine's Select All would select
// only the lines the editor has drawn, and a Cut after it would remove only
// those. The editor listens only while it has focus, so elsewhere the
// engine's Select All runs as before.

import { selectAll } from '@codemirror/commands';
import { ViewPlugin, type EditorView } from '@codemirror/view';
import { selectAllEvent, type Unlisten } from '../events';
import { listen } from '../transport';

export const selectAllRoute = ViewPlugin.fromClass(
  class {
    private listening: Promise<Unlisten> | null = null;

    constructor(readonly view: EditorView) {
      if (view.hasFocus) this.listen();
    }

    listen() {
      this.listening ??= listen(selectAllEvent, () => selectAll(this.view));
    }

    stop() {
      void this.listening?.then((unlisten) => unlisten());
      this.listening = null;
    }

    destroy() {
      this.stop();
    }
  },
  {
    eventObservers: {
      focus() {
        this.listen();
      },
      blur() {
        this.stop();
      },
    },
  },
);
