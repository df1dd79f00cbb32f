// The middle column's manuscript list: the manuscripts directly inside the
// current folder, in the tree's order, narrowed by the filter; and the
// names the workbench gives roots and folders.

import { baseName, parentRel, type Item } from '../items';
import { findRoot, type Node, type Root, type Workspace } from '../workspace/workspace';

export function manuscriptsIn(tree: Workspace, dir: Item): Node[] {
  const root = findRoot(tree, dir.root);
  if (!root) return [];
  return root.nodes.filter((node) => !node.folder && parentRel(node.rel) === dir.rel);
}

// Matched against the lower-cased rel, a blank and the title.
export function filterManuscripts(nodes: readonly Node[], filter: string): readonly Node[] {
  const wanted = filter.toLowerCase();
  if (wanted === '') return nodes;
  return nodes.filter((node) => `${node.rel} ${node.title}`.toLowerCase().includes(wanted));
}

// "文稿箱" / "Library" for the managed root, else its folder's name.
export function rootTitle(root: Root | undefined, en: boolean): string {
  if (!root || root.managed) return en ? 'Library' : '文稿箱';
  return baseName(root.path);
}

// The list's heading: the folder's name, a root's folder name, and
// "文稿箱" / "Manuscripts" for the managed root and a root not in the tree.
export function listHeading(tree: Workspace, dir: Item, en: boolean): string {
  if (dir.rel !== '') return baseName(dir.rel);
  const root = findRoot(tree, dir.root);
  if (!root || root.managed) return en ? 'Manuscripts' : '文稿箱';
  return baseName(root.path);
}

// Every manuscript of a root at or below a folder, in tree order (the
// whole root for the root itself): the members of a folder renumbering.
export function manuscriptsUnder(tree: Workspace, folder: Item): Item[] {
  const root = findRoot(tree, folder.root);
  if (!root) return [];
  const prefix = folder.rel === '' ? '' : `${folder.rel}/`;
  return root.nodes
    .filter((node) => !node.folder && node.rel.startsWith(prefix))
    .map((node) => ({ root: root.id, rel: node.rel }));
}
