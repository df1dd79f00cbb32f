// The idea being written, one per root, kept in local storage so that an
// unsaved idea survives a restart. Its key carries its own prefix
// ("velloma12."), so it is read and written here rather than through
// `readStored`, with the same tolerance: storage that fails is ignored.
//
// A draft is compared by its JSON text (the snapshot of a save), so every
// draft is built with its keys in one order: text, index, original.

// `text` is the compose box's text, untrimmed. While an existing idea is
// edited the draft also holds its index and its text when editing began.
export type IdeaDraft = { text: string; index?: never; original?: never } | { text: string; index: number; original: string };

export const draftPrefix = 'velloma12.noteDraft.';

export const draftKey = (root: string): string => draftPrefix + root;

export const emptyDraft: IdeaDraft = Object.freeze({ text: '' });

export const newIdeaDraft = (text: string): IdeaDraft => ({ text });

export const editingDraft = (index: number, idea: string): IdeaDraft => ({ text: idea, index, original: idea });

export const withText = (draft: IdeaDraft, text: string): IdeaDraft =>
  draft.index === undefined ? { text } : { text, index: draft.index, original: draft.original };

export const draftSnapshot = (draft: IdeaDraft): string => JSON.stringify(draft);

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

// The stored draft of a key; missing or unreadable: an empty draft. An index
// without its original is dropped, leaving a new idea with the text.
export function readDraft(key: string): IdeaDraft {
  try {
    const text = storage()?.getItem(key);
    if (text === null || text === undefined) return emptyDraft;
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return emptyDraft;
    const { text: body, index, original } = value as Record<string, unknown>;
    if (typeof body !== 'string') return emptyDraft;
    if (Number.isSafeInteger(index) && (index as number) >= 0 && typeof original === 'string') {
      return { text: body, index: index as number, original };
    }
    return { text: body };
  } catch {
    return emptyDraft;
  }
}

// Stored while it has text or an index; otherwise the key is removed.
export function storeDraft(key: string, draft: IdeaDraft): void {
  try {
    if (draft.text === '' && draft.index === undefined) storage()?.removeItem(key);
    else storage()?.setItem(key, draftSnapshot(draft));
  } catch {
    // Dropped: the draft lives on in the page.
  }
}

// Removes the stored draft only while storage holds exactly `snapshot`, so
// text typed while a save ran is kept.
export function removeSavedDraft(key: string, snapshot: string): void {
  try {
    const store = storage();
    if (store?.getItem(key) === snapshot) store.removeItem(key);
  } catch {
    // Nothing to clean up then.
  }
}

// The draft after the idea at `deleted` was removed: editing that idea
// ends; editing a later one follows it down by one.
export function draftAfterDeletion(draft: IdeaDraft, deleted: number): IdeaDraft {
  if (draft.index === undefined || draft.index < deleted) return draft;
  if (draft.index === deleted) return emptyDraft;
  return { text: draft.text, index: draft.index - 1, original: draft.original };
}

// An edit whose idea no longer holds the text it had when editing began is
// refused in the page.
export const editedIdeaChanged = (draft: IdeaDraft, notes: readonly string[] | undefined): boolean =>
  draft.index !== undefined && notes?.[draft.index] !== draft.original;
