// Where the menu's undo and redo go: GTK takes Ctrl+Z before the page, so
// they arrive as menu commands and follow the focus. In the manuscript's
// editor they run its own history, and only while it is shown for editing;
// in a text field, a text area or an editable element the web view's own
// editing command undoes the field's typing; anywhere else nothing happens.

import { redo, undo } from '@codemirror/commands';
import type { BenchView } from './benchSession';

export type HistoryCommand = 'undo' | 'redo';

const notText = ['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'file', 'color', 'image'];

export function isTextField(element: Element | null): boolean {
  if (!element) return false;
  if (element.tagName === 'TEXTAREA') return true;
  if (element.tagName === 'INPUT') return !notText.includes((element.getAttribute('type') ?? 'text').toLowerCase());
  return (element as Partial<HTMLElement>).isContentEditable === true;
}

export interface HistoryPlace {
  focused: Element | null;
  // The open manuscript's editor, if any, and whether it is shown for
  // editing (visible, "edit" mode).
  editor: BenchView | null;
  editing: boolean;
  // The web view's own command.
  editCommand(command: HistoryCommand): void;
}

export function runHistory(command: HistoryCommand, place: HistoryPlace): void {
  const { focused, editor } = place;
  if (editor && focused && editor.contentDOM.contains(focused)) {
    if (place.editing && !editor.state.readOnly) {
      (command === 'undo' ? undo : redo)({ state: editor.state, dispatch: (tr) => editor.dispatch(tr) });
    }
    return;
  }
  if (isTextField(focused)) place.editCommand(command);
}
