// What the editor fixtures give the journeys and the benchmark, on the
// page's global object: opening a text in an editor in the writing column
// and looking at it afterwards.
import type { EditorView } from '@codemirror/view';
import type { TypesettingRanges } from '../editor/bands';

export interface OpenOptions {
  caret?: number;
  ranges?: TypesettingRanges;
  titleLine?: boolean;
  // The workbench's typewriter mode ("data-typewriter").
  typewriter?: boolean;
}

export interface EditorFixtureApi {
  // Mounts the text, replacing what was there; answers the milliseconds from
  // the start of the mount to the end of the first frame drawn after it.
  open(text: string, options?: OpenOptions): Promise<number>;
  readonly view: EditorView | null;
  // What the editor told its owner: "composing true", "composing false",
  // "blur".
  readonly events: string[];
  composing(): boolean;
  highlight(term: string): void;
}

declare global {
  // eslint-disable-next-line no-var
  var editorFixture: EditorFixtureApi | undefined;
}

export interface EditorKind {
  mount(host: HTMLElement, text: string, options: OpenOptions, events: string[]): EditorView;
  composing(view: EditorView): boolean;
  highlight(view: EditorView, term: string): void;
}

// Resolves after the next frame has been drawn.
function nextFrame(): Promise<void> {
  return new Promise((done) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done();
      channel.port2.postMessage(null);
    }),
  );
}

// Puts the fixture's interface on the global object; the answer takes it
// away again and destroys the editor.
export function installEditorFixture(host: HTMLElement, kind: EditorKind, setTypewriter: (on: boolean) => void): () => void {
  let view: EditorView | null = null;
  const events: string[] = [];
  globalThis.editorFixture = {
    async open(text, options = {}) {
      view?.destroy();
      view = null;
      events.length = 0;
      setTypewriter(options.typewriter ?? false);
      const start = performance.now();
      view = kind.mount(host, text, options, events);
      await nextFrame();
      return performance.now() - start;
    },
    get view() {
      return view;
    },
    events,
    composing: () => view !== null && kind.composing(view),
    highlight: (term) => {
      if (view) kind.highlight(view, term);
    },
  };
  return () => {
    view?.destroy();
    globalThis.editorFixture = undefined;
  };
}
