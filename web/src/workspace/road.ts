// What the workspace controller reaches outside itself: the core's
// commands and events, the window, the tree's rows and the open manuscript's
// editor. The page uses `pageRoad` (pageRoad.ts); tests hand in fakes.

import type { DocumentText } from '../document';
import type { Listener, Unlisten } from '../events';
import type { Item } from '../items';
import type { SessionHooks, TypesettingReply } from '../session/ManuscriptSession';
import type { CommandArgs } from '../transport';
import type { RowHit } from './hitTestRow';

// What the controller uses of an open manuscript (`ManuscriptSession`).
export interface OpenManuscript {
  readonly at: Item;
  readonly isDirty: boolean;
  readonly view: {
    focus(): void;
    readonly state: { readonly selection: { readonly main: { readonly head: number } }; readonly doc: { toString(): string } };
    readonly contentDOM: { setAttribute(name: string, value: string): void };
  };
  flush(): Promise<void>;
  freeze(on: boolean): void;
  persistPosition(): void;
  destroy(): void;
}

// The element the editor is mounted in.
export interface EditorHost {
  replaceChildren(): void;
}

export interface WorkspaceRoad<S extends OpenManuscript, H extends EditorHost> {
  invoke<T>(name: string, args?: CommandArgs): Promise<T>;
  readDocument(item: Item): Promise<DocumentText>;
  listen(name: string, listener: Listener): Promise<Unlisten>;
  onCloseRequested(listener: () => void): Promise<Unlisten>;
  openManuscript(
    host: H,
    at: Item,
    revision: string,
    text: string,
    hooks: SessionHooks,
    positionKey: string,
    typesetting: TypesettingReply,
  ): S;
  // The document is shown (not in a hidden or minimised window).
  visible(): boolean;
  onWindowFocus(listener: () => void): Unlisten;
  pixelRatio(): number;
  hitTestRow(x: number, y: number): RowHit | null;
  // Stores a caret offset under a caret key, as the session itself does.
  storeCaret(key: string, offset: number): void;
}
