// What the collection pages use of a root's `materials` reply, and the
// lists they draw from it. Other keys of the reply are ignored.

import { baseName } from '../items';

export interface Materials {
  // The manifest's revision; null before the root has a manifest file.
  revision: string | null;
  // Trash key -> the entry's original relative path, in the reply's order.
  trash: Record<string, string>;
  // Manuscript relative path -> its tags.
  tags: Record<string, string[]>;
  notes: string[];
}

export type { CollectionKind } from '../workbench/viewState';

export interface TrashRow {
  key: string;
  path: string;
  name: string;
}

export function trashRows(materials: Materials): TrashRow[] {
  return Object.entries(materials.trash).map(([key, path]) => ({ key, path, name: baseName(path) }));
}

// The expanded trash key after a reload: kept only while the trash still
// has it as its own key.
export function keptExpanded(expanded: string | null, materials: Materials): string | null {
  return expanded !== null && Object.hasOwn(materials.trash, expanded) ? expanded : null;
}

// Every tag of every manuscript once, in code-unit order.
export function tagSet(materials: Materials): string[] {
  return [...new Set(Object.values(materials.tags).flat())].sort();
}

export interface TaggedRow {
  rel: string;
  tags: string[];
}

// The tagged manuscripts in the reply's order, narrowed to those holding
// the filter while it is one of the current tags; a filter that is gone
// shows them all.
export function taggedRows(materials: Materials, filter: string): TaggedRow[] {
  const rows = Object.entries(materials.tags)
    .filter(([, tags]) => tags.length > 0)
    .map(([rel, tags]) => ({ rel, tags }));
  if (!tagSet(materials).includes(filter)) return rows;
  return rows.filter((row) => row.tags.includes(filter));
}

// Pressing a filter again clears it.
export const toggledFilter = (filter: string, tag: string): string => (filter === tag ? '' : tag);
