// The native side's appearance: the theme and the menu bar's language,
// check marks and enabled items follow the page. Calls of `appearance` are
// chained, each sent after the previous one answered, so they reach the
// core one at a time and in order, outside the workspace queue; a failure
// is reported and the chain goes on.

import type { Preferences } from '../preferences';

export interface AppearanceFlags {
  en: boolean;
  dark: boolean;
  focus: boolean;
  // A manuscript is open.
  doc: boolean;
  // The current root is online.
  folder: boolean;
}

// What the page shows the native side and the document element: the flags,
// and the interface size, which changes only the page but still sends them.
export interface Appearance extends AppearanceFlags {
  uiSize: Preferences['uiSize'];
}

const failureText = (failure: unknown): string => (typeof failure === 'string' ? failure : String(failure));

export class AppearanceChain {
  private tail: Promise<void> = Promise.resolve();
  private last = '';

  constructor(
    private readonly send: (flags: AppearanceFlags) => Promise<unknown>,
    private readonly failed: (text: string) => void,
  ) {}

  // Chains a call when anything changed since the last one; answers
  // whether it did.
  update(appearance: Appearance): boolean {
    const key = JSON.stringify(appearance);
    if (key === this.last) return false;
    this.last = key;
    const { en, dark, focus, doc, folder } = appearance;
    const flags = { en, dark, focus, doc, folder };
    this.tail = this.tail.then(() => this.send(flags)).then(
      () => undefined,
      (failure: unknown) => this.failed(failureText(failure)),
    );
    return true;
  }
}
