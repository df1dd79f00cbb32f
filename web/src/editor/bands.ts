// Style bands as the editor keeps them: for each typesetting key a sorted list
// of half-open, non-overlapping ranges [from, to) of UTF-16 offsets, each with
// one value. These are the core's style bands unchanged, so a record goes to
// `save_typesetting` as it is.
//
// Every function here is pure. A record is never changed in place: a change
// makes a new record and a call that changes nothing answers the record it
// was given, so callers can tell a change by identity.

import type { ChangeDesc, EditorState } from '@codemirror/state';

export const typesettingKeys = ['size', 'leading', 'gap', 'width', 'indent', 'align'] as const;
export type TypesettingKey = (typeof typesettingKeys)[number];

// Every key but "size" applies to whole lines.
export type ParagraphKey = Exclude<TypesettingKey, 'size'>;
export const paragraphKeys: readonly ParagraphKey[] = ['leading', 'gap', 'width', 'indent', 'align'];

export interface Band {
  readonly from: number;
  readonly to: number;
  readonly value: number;
}

// A key is present only while it has bands (the core's reply may still hold
// an empty list; the first mapping through an edit drops it).
export type TypesettingRanges = { readonly [K in TypesettingKey]?: readonly Band[] };

export const noBands: TypesettingRanges = Object.freeze({});

export function hasAnyKey(ranges: TypesettingRanges): boolean {
  return typesettingKeys.some((key) => ranges[key] !== undefined);
}

// The bands of a list that overlap [from, to); one that only touches the
// range is out, and an empty range [p, p) finds only a band with
// from < p < to.
export function bandsOverlapping(bands: readonly Band[] | undefined, from: number, to: number): Band[] {
  if (!bands) return [];
  // The bands do not overlap, so their ends ascend with their starts.
  let lo = 0;
  let hi = bands.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bands[mid]!.to > from) hi = mid;
    else lo = mid + 1;
  }
  const out: Band[] = [];
  for (let i = lo; i < bands.length && bands[i]!.from < to; i++) out.push(bands[i]!);
  return out;
}

// The range a key's value applies to for a selection: the selection itself
// for "size" or an empty selection, else its whole lines with their line
// breaks (a selection ending at a line's start leaves that line out).
export function typesettingTarget(
  state: EditorState,
  key: TypesettingKey,
  selection: { readonly anchor: number; readonly head: number },
): { from: number; to: number } {
  const lo = Math.min(selection.anchor, selection.head);
  const hi = Math.max(selection.anchor, selection.head);
  if (lo === hi || key === 'size') return { from: lo, to: hi };
  const doc = state.doc;
  return { from: doc.lineAt(lo).from, to: Math.min(doc.lineAt(hi - 1).to + 1, doc.length) };
}

function sameBands(a: readonly Band[], b: readonly Band[]): boolean {
  return a.length === b.length && a.every((band, i) => band.from === b[i]!.from && band.to === b[i]!.to && band.value === b[i]!.value);
}

function withKey(ranges: TypesettingRanges, key: TypesettingKey, bands: readonly Band[]): TypesettingRanges {
  const out: { [K in TypesettingKey]?: readonly Band[] } = {};
  for (const k of typesettingKeys) {
    const list = k === key ? bands : ranges[k];
    if (list !== undefined && (k !== key || list.length > 0)) out[k] = list;
  }
  return out;
}

// Sets one key's value over [from, to), or clears the range with null. Bands
// cut by the range keep their parts outside it; neighbours with equal values
// merge only where they touch.
export function withBandValue(
  ranges: TypesettingRanges,
  key: TypesettingKey,
  from: number,
  to: number,
  value: number | null,
): TypesettingRanges {
  if (to <= from) return ranges;
  const old = ranges[key] ?? [];
  const cut: Band[] = [];
  for (const band of old) {
    if (band.to <= from || band.from >= to) {
      cut.push(band);
      continue;
    }
    if (band.from < from) cut.push({ from: band.from, to: from, value: band.value });
    if (band.to > to) cut.push({ from: to, to: band.to, value: band.value });
  }
  if (value !== null) cut.push({ from, to, value });
  cut.sort((a, b) => a.from - b.from);
  const merged: Band[] = [];
  for (const band of cut) {
    const last = merged[merged.length - 1];
    if (last && last.to === band.from && last.value === band.value) {
      merged[merged.length - 1] = { from: last.from, to: band.to, value: last.value };
    } else {
      merged.push(band);
    }
  }
  if (ranges[key] !== undefined && sameBands(old, merged)) return ranges;
  if (ranges[key] === undefined && merged.length === 0) return ranges;
  return withKey(ranges, key, merged);
}

// Carries the bands through a change. A "size" band's start stays before
// text inserted there (new text at a sized passage's first character takes
// the default size), a paragraph band's start takes such text in (a line
// typed at the band's start belongs to it); every end stays before text
// inserted there. Bands left empty are dropped; nothing merges again.
export function mapTypesettingRanges(ranges: TypesettingRanges, changes: ChangeDesc): TypesettingRanges {
  if (changes.empty || !hasAnyKey(ranges)) return ranges;
  const out: { [K in TypesettingKey]?: readonly Band[] } = {};
  let changed = false;
  for (const key of typesettingKeys) {
    const bands = ranges[key];
    if (bands === undefined) continue;
    const startSide = key === 'size' ? 1 : -1;
    const mapped: Band[] = [];
    let moved = false;
    for (const band of bands) {
      const from = changes.mapPos(band.from, startSide);
      const to = changes.mapPos(band.to, -1);
      if (to <= from) {
        moved = true;
        continue;
      }
      if (from !== band.from || to !== band.to) {
        moved = true;
        mapped.push({ from, to, value: band.value });
      } else {
        mapped.push(band);
      }
    }
    if (mapped.length === 0) {
      changed = true;
      continue;
    }
    out[key] = moved ? mapped : bands;
    changed ||= moved;
  }
  return changed ? out : ranges;
}
