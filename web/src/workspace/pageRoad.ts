// The controller's road in the page: the real transport, the window and
// `ManuscriptSession`.

import { readDocument } from '../document';
import { ManuscriptSession } from '../session/ManuscriptSession';
import { invokeCommand, listen, onCloseRequested } from '../transport';
import { hitTestRow } from './hitTestRow';
import type { WorkspaceRoad } from './road';

export const pageRoad: WorkspaceRoad<ManuscriptSession, HTMLElement> = {
  invoke: invokeCommand,
  readDocument: (item) => readDocument(item),
  listen,
  onCloseRequested,
  openManuscript: (host, at, revision, text, hooks, key, typesetting) =>
    new ManuscriptSession(host, at, revision, text, hooks, key, typesetting),
  visible: () => document.visibilityState === 'visible',
  onWindowFocus(listener) {
    window.addEventListener('focus', listener);
    return () => window.removeEventListener('focus', listener);
  },
  pixelRatio: () => window.devicePixelRatio || 1,
  hitTestRow: (x, y) => hitTestRow(x, y),
  storeCaret(key, offset) {
    try {
      localStorage.setItem(key, String(offset));
    } catch {
      // The caret is a convenience; the page goes on without it.
    }
  },
};
