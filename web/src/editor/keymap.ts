// The editor's keys after the Markdown bindings (which the Markdown support
// adds at high precedence): the component's default key map, then its
// history keys.
//
// On Linux the window's menu takes Ctrl+M (Minimize) before the page sees
// it, so the switch of Tab between inserting and moving focus is bound to
// Shift-Alt-m, the key macOS uses, and Ctrl-m is left unbound.

import { defaultKeymap, historyKeymap, toggleTabFocusMode } from '@codemirror/commands';
import type { KeyBinding } from '@codemirror/view';

export const manuscriptKeymap: readonly KeyBinding[] = [
  ...defaultKeymap.map((binding) =>
    binding.run === toggleTabFocusMode ? { key: 'Shift-Alt-m', run: toggleTabFocusMode } : binding,
  ),
  ...historyKeymap,
];
