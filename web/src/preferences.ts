// The writer's interface preferences: one record, stored whole under
// "velloma11.prefs", read once at start and written whole on every change.

import { alignmentNames, type Alignment } from './items';
import { readStored, writeStored } from './storage';

export interface Preferences {
  uiSize: 'standard' | 'large';
  en: boolean;
  dark: boolean;
  focus: boolean;
  left: boolean;
  middle: boolean;
  details: boolean;
  size: number;
  leading: number;
  gap: number;
  width: number;
  indent: number;
  align: Alignment;
  typewriter: boolean;
  // Keys this version does not know stay in the record.
  [other: string]: unknown;
}

export const defaultPreferences: Readonly<Preferences> = {
  uiSize: 'standard',
  en: false,
  dark: false,
  focus: false,
  left: true,
  middle: true,
  details: true,
  size: 19,
  leading: 1.85,
  gap: 0,
  width: 720,
  indent: 0,
  align: 'left',
  typewriter: false,
};

const numericKeys = ['size', 'leading', 'gap', 'width', 'indent'] as const;

export function normalizePreferences(stored: unknown): Preferences {
  const overlay = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  const prefs: Preferences = { ...defaultPreferences, ...(overlay as Partial<Preferences>) };
  for (const key of numericKeys) {
    const value = prefs[key];
    if (typeof value !== 'number' || !Number.isFinite(value)) prefs[key] = defaultPreferences[key];
  }
  if (!(alignmentNames as readonly unknown[]).includes(prefs.align)) prefs.align = 'left';
  if (prefs.uiSize !== 'large') prefs.uiSize = 'standard';
  return prefs;
}

export function loadPreferences(): Preferences {
  return normalizePreferences(readStored<unknown>('prefs', {}));
}

// A change of some keys: the whole record is written, then becomes the state.
export function changePreferences(current: Preferences, change: Partial<Preferences>): Preferences {
  const next = { ...current, ...change } as Preferences;
  writeStored('prefs', next);
  return next;
}
