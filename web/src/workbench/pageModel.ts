// The workbench's model as the page runs it: real manuscripts in a real
// element, the real transport, frames and document.

import { ManuscriptSession } from '../session/ManuscriptSession';
import { invokeCommand } from '../transport';
import { pageRoad } from '../workspace/pageRoad';
import type { Preferences } from '../preferences';
import { WorkbenchModel, type WorkbenchRoad } from './WorkbenchModel';

export type PageModel = WorkbenchModel<ManuscriptSession, HTMLElement>;

export const workbenchRoad: WorkbenchRoad = {
  invoke: invokeCommand,
  nextFrame(step) {
    const frame = requestAnimationFrame(() => step());
    return () => cancelAnimationFrame(frame);
  },
  setDocument(lang, theme, uiSize) {
    const root = document.documentElement;
    root.lang = lang;
    root.dataset['theme'] = theme;
    root.dataset['uiSize'] = uiSize;
  },
  focused: () => document.activeElement,
  editCommand(command) {
    // Deprecated but the only way to reach a field's own undo history;
    // WebKitGTK honours it for inputs and text areas.
    document.execCommand(command);
  },
  selectSearchField() {
    const field = document.querySelector<HTMLInputElement>('.search-pane input');
    field?.focus();
    field?.select();
  },
};

export function createPageModel(prefs: Preferences): PageModel {
  return new WorkbenchModel(pageRoad, workbenchRoad, prefs);
}
