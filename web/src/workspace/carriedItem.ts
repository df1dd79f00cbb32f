// Where the open manuscript went when a move or rename carried it: the
// changed item is the manuscript itself or a folder holding it, and the
// change's selection is the changed item at its new place.

import type { Item } from '../items';

export function carriedItem(changed: Item, selection: Item, open: Item): Item | null {
  if (open.root !== changed.root) return null;
  if (open.rel !== changed.rel && !open.rel.startsWith(`${changed.rel}/`)) return null;
  return { root: selection.root, rel: selection.rel + open.rel.slice(changed.rel.length) };
}
