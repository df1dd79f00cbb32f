// The page number field and going to a page: the field takes a 1-based
// number; anything but decimal digits puts the current page back.

// The page index the field's text asks for when it is left.
export function pageFieldTarget(text: string, current: number): number {
  return /^[0-9]+$/.test(text) ? Number(text) - 1 : current;
}

// The page `goToPage` goes to, or null when it only resets the field (no
// job, or not a number).
export function pageToGo(index: number, count: number, hasJob: boolean): number | null {
  if (!hasJob || !Number.isFinite(index)) return null;
  return Math.min(count - 1, Math.max(0, Math.floor(index)));
}
