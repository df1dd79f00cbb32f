// What the idea saves of all collection pages share: the saves now running,
// so that one draft is never sent twice at once, and the in-page event that
// announces a finished save to every page, also to one opened after the
// save began.

export const ideaSavedEvent = 'velloma:idea-saved';

export interface IdeaSaved {
  // The draft's storage key.
  key: string;
  // The JSON text of the saved draft.
  snapshot: string;
  // The token of the saving page.
  source: number;
}

// JSON of [root, snapshot] for every idea save now running; lives as long as
// the page script.
export const ideaSavesInFlight = new Set<string>();

export const saveFlight = (root: string, snapshot: string): string => JSON.stringify([root, snapshot]);

export function announceIdeaSaved(detail: IdeaSaved): void {
  window.dispatchEvent(new CustomEvent<IdeaSaved>(ideaSavedEvent, { detail }));
}

export function ideaSavedDetail(event: Event): IdeaSaved | null {
  const detail: unknown = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== 'object' || detail === null) return null;
  const { key, snapshot, source } = detail as Record<string, unknown>;
  if (typeof key !== 'string' || typeof snapshot !== 'string' || typeof source !== 'number') return null;
  return { key, snapshot, source };
}
