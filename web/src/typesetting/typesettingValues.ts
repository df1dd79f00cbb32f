// What the typesetting panel reads from and writes to the editor: the value
// a key shows for the main selection (and whether the selection holds
// several), the transaction that sets a key's band over the selection, and
// the one that clears every key there. Without a selection the panel shows
// and changes the page defaults instead (the preferences).
//
// Each change is one undo step of its own with the user event
// "input.format"; a change that changes nothing is no transaction at all.

import { isolateHistory } from '@codemirror/commands';
import type { EditorState, TransactionSpec } from '@codemirror/state';
import {
  bandsOverlapping,
  typesettingKeys,
  typesettingTarget,
  withBandValue,
  type TypesettingKey,
  type TypesettingRanges,
} from '../editor/bands';
import { TypesettingRanges as RangesField, setTypesettingRanges } from '../editor/typesettingRanges';
import { alignmentNames } from '../items';
import type { Preferences } from '../preferences';

export type PageDefaults = Pick<Preferences, TypesettingKey>;

export interface CurrentValue {
  value: number;
  mixed: boolean;
}

export function defaultValue(prefs: PageDefaults, key: TypesettingKey): number {
  return key === 'align' ? Math.max(0, alignmentNames.indexOf(prefs.align)) : prefs[key];
}

// The change of the preferences that makes `value` the page default.
export function defaultChange(key: TypesettingKey, value: number): Partial<Preferences> {
  if (key !== 'align') return { [key]: value };
  const align = alignmentNames[value];
  return align === undefined ? {} : { align };
}

// The main selection, when there is one to set bands over.
function selected(state: EditorState | null): EditorState | null {
  return state && !state.selection.main.empty ? state : null;
}

export function hasSelection(state: EditorState | null): boolean {
  return selected(state) !== null;
}

function targetOf(state: EditorState, key: TypesettingKey) {
  return typesettingTarget(state, key, state.selection.main);
}

export function currentValue(state: EditorState | null, prefs: PageDefaults, key: TypesettingKey): CurrentValue {
  const fallback = defaultValue(prefs, key);
  const on = selected(state);
  if (!on) return { value: fallback, mixed: false };
  const target = targetOf(on, key);
  const bands = bandsOverlapping(on.field(RangesField)[key], target.from, target.to);
  // "size" is read where the selection starts, paragraph keys where its
  // first line starts.
  const reference = key === 'size' ? target.from : on.doc.lineAt(target.from).from;
  const first = bands[0];
  const value = first && first.from <= reference ? first.value : fallback;
  let covered = 0;
  for (const band of bands) covered += Math.min(band.to, target.to) - Math.max(band.from, target.from);
  const mixed = bands.some((band) => band.value !== value) || (covered < target.to - target.from && value !== fallback);
  return { value, mixed };
}

function recordChange(state: EditorState, next: TypesettingRanges): TransactionSpec | null {
  if (next === state.field(RangesField)) return null;
  return { effects: setTypesettingRanges.of(next), userEvent: 'input.format', annotations: isolateHistory.of('full') };
}

// Sets the key's band over its target for the main selection; null clears it.
export function bandChange(state: EditorState, key: TypesettingKey, value: number | null): TransactionSpec | null {
  if (!selected(state)) return null;
  const target = targetOf(state, key);
  return recordChange(state, withBandValue(state.field(RangesField), key, target.from, target.to, value));
}

// Whether "Use defaults" has anything to clear: some key has bands over
// its own target.
export function canUseDefaults(state: EditorState | null): boolean {
  const on = selected(state);
  if (!on) return false;
  const ranges = on.field(RangesField);
  return typesettingKeys.some((key) => {
    const target = targetOf(on, key);
    return bandsOverlapping(ranges[key], target.from, target.to).length > 0;
  });
}

// Every key cleared over its own target ("size" on the exact selection, the
// others on whole lines), as one change.
export function defaultsChange(state: EditorState): TransactionSpec | null {
  if (!selected(state)) return null;
  let ranges = state.field(RangesField);
  for (const key of typesettingKeys) {
    const target = targetOf(state, key);
    ranges = withBandValue(ranges, key, target.from, target.to, null);
  }
  return recordChange(state, ranges);
}
