// Where a manuscript's caret was: one local-storage key per manuscript
// holding the caret's UTF-16 offset as plain decimal text (not JSON).

import { itemKey, type Item } from '../items';

export const caretPrefix = 'velloma11.caret.';

export function caretKey(item: Item): string {
  return caretPrefix + itemKey(item);
}

// The offset to open at from a stored text: a safe integer clamped into the
// text and moved off the second half of a surrogate pair; anything else
// (absent, not a number, a fraction) opens at 0.
export function storedCaret(stored: string | null, text: string): number {
  if (stored === null) return 0;
  const offset = Number(stored);
  if (!Number.isSafeInteger(offset)) return 0;
  const at = Math.min(Math.max(offset, 0), text.length);
  return isLowSurrogate(text.charCodeAt(at)) && isHighSurrogate(text.charCodeAt(at - 1)) ? at - 1 : at;
}

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;
