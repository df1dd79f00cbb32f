// The options of the scope picker, in tree order: every root, then unless
// only roots are wanted its folders, labelled with the root's label, a
// slash and the folder's path. An offline root's options stay listed but
// cannot be chosen.

import { baseName, itemKey, type Item, type ItemKey } from '../items';
import type { Root, Workspace } from '../workspace/workspace';

export interface ScopeOption {
  item: Item;
  key: ItemKey;
  label: string;
  disabled: boolean;
}

export function scopeLabel(root: Root, en: boolean): string {
  return root.managed ? (en ? 'Library' : '文稿箱') : baseName(root.path);
}

export function scopeOptions(tree: Workspace, rootsOnly: boolean, en: boolean): ScopeOption[] {
  const options: ScopeOption[] = [];
  for (const root of tree.roots) {
    const label = scopeLabel(root, en);
    const disabled = !root.online;
    const rootItem = { root: root.id, rel: '' };
    options.push({ item: rootItem, key: itemKey(rootItem), label, disabled });
    if (rootsOnly) continue;
    for (const node of root.nodes) {
      if (!node.folder) continue;
      const item = { root: root.id, rel: node.rel };
      options.push({ item, key: itemKey(item), label: `${label} / ${node.rel}`, disabled });
    }
  }
  return options;
}
