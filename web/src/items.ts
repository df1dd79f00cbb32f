// Items, the addresses of manuscripts and folders, and the text keys and
// path pieces made from them.

export interface Item {
  root: string;
  rel: string;
}

// The compact JSON array of root and rel: the key of expansion sets, storage
// keys and list keys.
export type ItemKey = string;

export function itemKey(item: Item): ItemKey {
  return JSON.stringify([item.root, item.rel]);
}

export function sameItem(a: Item | null | undefined, b: Item | null | undefined): boolean {
  return !!a && !!b && a.root === b.root && a.rel === b.rel;
}

export function parentRel(rel: string): string {
  const at = rel.lastIndexOf('/');
  return at < 0 ? '' : rel.slice(0, at);
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The native style bands store an alignment as its index in this list.
export const alignmentNames = ['left', 'center', 'right', 'justify'] as const;
export type Alignment = (typeof alignmentNames)[number];
