// Which rows of the tree are expanded: a set of `ItemKey` texts kept in
// storage under "expanded" as a JSON array. Absent (or not a list of texts):
// only the managed root. Keys of items that no longer exist are kept, so a
// folder that comes back opens as it was.

import { itemKey, parentRel, type Item, type ItemKey } from '../items';
import { readStored, writeStored } from '../storage';
import { managedRootItem } from './workspace';

export const expandedName = 'expanded';

export function loadExpanded(): Set<ItemKey> {
  const stored = readStored<unknown>(expandedName, null);
  if (Array.isArray(stored) && stored.every((key) => typeof key === 'string')) return new Set(stored);
  return new Set([itemKey(managedRootItem)]);
}

export function storeExpanded(keys: ReadonlySet<ItemKey>): void {
  writeStored(expandedName, [...keys]);
}

// The keys of an item and of every folder above it up to its root.
export function keysUpToRoot(item: Item): ItemKey[] {
  const keys = [itemKey(item)];
  for (let rel = item.rel; rel !== ''; ) {
    rel = parentRel(rel);
    keys.push(itemKey({ root: item.root, rel }));
  }
  return keys;
}
