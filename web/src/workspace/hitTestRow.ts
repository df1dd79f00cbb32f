// The tree row under a viewport point, read from the row's own attributes,
// so that the tree's drag and the controller's file drop agree on it.

import type { Item } from '../items';

export interface RowHit {
  item: Item;
  folder: boolean;
  // The point lies in the top 28% of the row.
  before: boolean;
}

export const beforeShare = 0.28;

export function hitTestRow(x: number, y: number, doc: Document = document): RowHit | null {
  const row = doc.elementFromPoint(x, y)?.closest<HTMLElement>('[data-tree-rel]');
  if (!row) return null;
  const root = row.getAttribute('data-root');
  const rel = row.getAttribute('data-tree-rel');
  if (root === null || rel === null) return null;
  const box = row.getBoundingClientRect();
  return {
    item: { root, rel },
    folder: row.getAttribute('data-folder') === 'true',
    before: y - box.top < beforeShare * box.height,
  };
}
