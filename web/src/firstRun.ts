// The once-per-storage clean start: keys of earlier versions that would
// reopen an old tree or old caret positions are removed before the first
// render, so the first start opens on a clean state for the welcome step.
// Preferences, column widths and idea drafts stay.
//
// Storage that cannot be reached, read or written ends the step silently:
// even reaching `localStorage` throws in a web view whose storage is
// disabled, and nothing here may stop the page before its first render.

export const firstRunMarker = 'velloma.welcome-start.v1';
const legacyKeys = ['velloma11.doc', 'velloma11.dir', 'velloma11.expanded', 'velloma11.welcomed'];
const caretPrefix = 'velloma11.caret.';

// Without a storage given, the web view's own.
export function firstRunCleanup(given?: Storage): void {
  try {
    const storage = given ?? globalThis.localStorage;
    if (!storage || storage.getItem(firstRunMarker) !== null) return;
    const doomed: string[] = [];
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key !== null && (legacyKeys.includes(key) || key.startsWith(caretPrefix))) doomed.push(key);
    }
    for (const key of doomed) storage.removeItem(key);
    storage.setItem(firstRunMarker, '1');
  } catch {
    // Storage unavailable: nothing to clean.
  }
}
