// The typesetting of the open manuscript's passages as editor state: one
// record of style bands (see bands.ts), carried through every edit and
// undone together with the text.
//
// Undo: a transaction that sets the record, or that changes the text while
// the record holds a key, leaves in the undo history the record as it was
// before it. Undo and redo therefore restore exactly the bands of each state
// of the text, including bands an edit deleted.

import { invertedEffects } from '@codemirror/commands';
import { StateEffect, StateField, type Extension, type Transaction } from '@codemirror/state';
import { hasAnyKey, mapTypesettingRanges, noBands, type TypesettingRanges as Ranges } from './bands';

export type TypesettingRanges = Ranges;

// Replaces the record. Carried through later changes (the undo history keeps
// it), its record is mapped like the bands themselves.
export const setTypesettingRanges = StateEffect.define<Ranges>({
  map: (value, changes) => mapTypesettingRanges(value, changes),
});

// The record a transaction sets, if it sets one. When the history joins
// several typed steps into one, it lists the undo records newest first, so
// the last one is the record from before the whole group.
function recordSetBy(tr: Transaction): Ranges | undefined {
  let record: Ranges | undefined;
  for (const effect of tr.effects) if (effect.is(setTypesettingRanges)) record = effect.value;
  return record;
}

export const TypesettingRanges = StateField.define<Ranges>({
  create: () => noBands,
  update(value, tr) {
    const set = recordSetBy(tr);
    if (set !== undefined) return set;
    return tr.docChanged ? mapTypesettingRanges(value, tr.changes) : value;
  },
});

export const typesettingHistory: Extension = invertedEffects.of((tr) => {
  const before = tr.startState.field(TypesettingRanges, false);
  if (before === undefined) return [];
  if (recordSetBy(tr) !== undefined || (tr.docChanged && hasAnyKey(before))) return [setTypesettingRanges.of(before)];
  return [];
});

// The field with its starting record and its undo.
export function typesettingRanges(initial: Ranges): Extension {
  return [TypesettingRanges.init(() => initial), typesettingHistory];
}
