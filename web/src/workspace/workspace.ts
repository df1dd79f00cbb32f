// The library tree as the core sends it (the reply of `workspace` and the
// "tree" of a change result): the roots, managed first, each with its
// entries depth first, every folder directly before its contents.

import type { Item } from '../items';
import type { Analysis } from '../session/analysis';

// An entry of a root: a folder or a manuscript. `title` is a manuscript's
// display title and may be empty.
export interface Node {
  rel: string;
  title: string;
  folder: boolean;
}

// `warning` is set when the root's manifest could not be read (its entries
// are then in plain disk order); an offline root has no entries.
export interface Root {
  id: string;
  path: string;
  managed: boolean;
  peer: boolean;
  online: boolean;
  warning: string | null;
  nodes: Node[];
}

export interface Workspace {
  roots: Root[];
}

// The reply of a structural change: the whole tree after it and the item to
// select or open, if any.
export interface ChangeResult {
  tree: Workspace;
  selection: Item | null;
}

export const managedRootItem: Readonly<Item> = Object.freeze({ root: 'managed', rel: '' });

export const emptyWorkspace: Workspace = { roots: [] };

export const emptyAnalysis: Analysis = Object.freeze({ words: 0, characters: 0, lines: 1, headings: [] });

export function findRoot(tree: Workspace, id: string): Root | undefined {
  return tree.roots.find((root) => root.id === id);
}

// The entry of an item; a root itself has none.
export function findNode(tree: Workspace, item: Item): Node | undefined {
  if (item.rel === '') return undefined;
  return findRoot(tree, item.root)?.nodes.find((node) => node.rel === item.rel);
}
