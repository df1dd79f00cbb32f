// The rows of the library tree, derived afresh on every render: one per
// root, then each entry whose folders up to the root are all expanded, in
// the core's order (which puts every folder before its contents).

import type { IconName } from '../components/icons';
import { baseName, itemKey, parentRel, type Item, type ItemKey } from '../items';
import type { Root, Workspace } from './workspace';

export interface TreeRow {
  item: Item;
  key: ItemKey;
  label: string;
  folder: boolean;
  depth: number;
  offline: boolean;
  icon: IconName;
}

export function rootLabel(root: Root, en: boolean): string {
  if (root.managed) return en ? 'Manuscripts' : '文稿箱';
  return baseName(root.path);
}

const untitled = (en: boolean) => (en ? 'Untitled Manuscript' : '无标题文稿');

export function treeRows(tree: Workspace, open: ReadonlySet<ItemKey>, en: boolean): TreeRow[] {
  const rows: TreeRow[] = [];
  for (const root of tree.roots) {
    const rootItem = { root: root.id, rel: '' };
    const rootKey = itemKey(rootItem);
    rows.push({
      item: rootItem,
      key: rootKey,
      label: rootLabel(root, en),
      folder: true,
      depth: 0,
      offline: !root.online,
      icon: root.managed || root.peer ? 'folder' : 'mount',
    });
    // The rels whose contents show: expanded, under expanded ancestors.
    const shown = new Set<string>();
    if (open.has(rootKey)) shown.add('');
    for (const node of root.nodes) {
      if (!shown.has(parentRel(node.rel))) continue;
      const item = { root: root.id, rel: node.rel };
      const key = itemKey(item);
      rows.push({
        item,
        key,
        label: node.folder ? baseName(node.rel) : node.title || untitled(en),
        folder: node.folder,
        depth: node.rel.split('/').length,
        offline: false,
        icon: node.folder ? 'folder' : 'doc',
      });
      if (node.folder && open.has(key)) shown.add(node.rel);
    }
  }
  return rows;
}

// The row's left padding: deep rows stop moving right at level 10.
export function rowIndent(depth: number): number {
  return 8 + Math.min(depth, 10) * 12;
}

// A row with the visible rows under it (those of an expanded root or
// folder), so that the view can hold them in one element: collapsing a
// folder of thousands of rows then removes one element, not thousands.
export interface RowBranch {
  row: TreeRow;
  below: RowBranch[];
}

export function rowBranches(rows: readonly TreeRow[]): RowBranch[] {
  const top: RowBranch[] = [];
  // The open branches from the root down to the latest row.
  const path: RowBranch[] = [];
  for (const row of rows) {
    while (path.length > 0 && path[path.length - 1]!.row.depth >= row.depth) path.pop();
    const branch: RowBranch = { row, below: [] };
    (path.length > 0 ? path[path.length - 1]!.below : top).push(branch);
    path.push(branch);
  }
  return top;
}
