// The rows of the chapter management page and the moves its arrows send:
// the entries directly inside one folder, in the stored order the tree
// lists them in, each moved one place up or down by naming the sibling it
// is to stand before.

import { baseName, parentRel, type Item } from '../items';
import type { Change } from '../workspace/change';
import { findRoot, type Node, type Workspace } from '../workspace/workspace';

export function manageRows(tree: Workspace, folder: Item): Node[] {
  const root = findRoot(tree, folder.root);
  if (!root) return [];
  return root.nodes.filter((node) => node.rel !== folder.rel && parentRel(node.rel) === folder.rel);
}

// Up: before the row above. Down: before the row after the next one, or at
// the end (no `before`) when the row is the second-to-last.
export function moveChange(rows: readonly Node[], index: number, direction: 'up' | 'down', folder: Item): Change {
  const neighbour = rows[direction === 'up' ? index - 1 : index + 2];
  const at = { root: folder.root, rel: rows[index]!.rel };
  return neighbour ? { kind: 'move', at, to: folder, before: baseName(neighbour.rel) } : { kind: 'move', at, to: folder };
}
