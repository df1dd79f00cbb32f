// A map's rearrangement by the writer, kept apart from the built tree and
// keyed by node ids: renamed labels, moved branches, their order, added notes
// and hidden branches. Applied to a freshly built tree it gives the map the
// writer left; entries for ids that no longer exist stay in the record (and
// are saved again) but change nothing.
//
// The records' maps are walked in the order of their keys: as received from
// the core (ascending) and then keys added since, in the order added. Ids are
// never integer-like texts, so an object's own key order is exactly that.
//
// Pure functions: every change returns a new record.

import { flattenTree, nodeId, type DraftNode, type OutlineNode } from './outline';

export interface MapOverlay {
  readonly labels: Readonly<Record<string, string>>;
  readonly parents: Readonly<Record<string, string>>;
  readonly order: Readonly<Record<string, readonly string[]>>;
  readonly added: Readonly<Record<string, string>>;
  readonly hidden: readonly string[];
}

export const emptyOverlay: MapOverlay = Object.freeze({
  labels: Object.freeze({}),
  parents: Object.freeze({}),
  order: Object.freeze({}),
  added: Object.freeze({}),
  hidden: Object.freeze([]),
});

function own<T>(record: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}

// The tree a map shows: the built tree with the overlay applied.
export function applyOverlay(root: OutlineNode, overlay: MapOverlay): OutlineNode {
  const copies = new Map<string, DraftNode>();
  const parentOf = new Map<string, string | null>();
  for (const { node, parent } of flattenTree(root)) {
    if (copies.has(node.id)) continue;
    const label = own(overlay.labels, node.id) ?? node.label;
    copies.set(node.id, { ...node, label, children: [] });
    parentOf.set(node.id, parent);
  }
  const rootCopy = copies.get(root.id)!;
  for (const [id, text] of Object.entries(overlay.added)) {
    if (copies.has(id)) continue;
    copies.set(id, { id, label: own(overlay.labels, id) ?? text, kind: 'note', children: [] });
    parentOf.set(id, rootCopy.id);
  }
  for (const [id, parent] of Object.entries(overlay.parents)) {
    if (id === rootCopy.id || !copies.has(id) || !copies.has(parent)) continue;
    if (lies(parent, id, parentOf)) continue;
    parentOf.set(id, parent);
  }
  const hidden = new Set(overlay.hidden);
  for (const [id, copy] of copies) {
    const parent = parentOf.get(id);
    if (parent === null || parent === undefined || hidden.has(id)) continue;
    copies.get(parent)!.children.push(copy);
  }
  for (const [parent, list] of Object.entries(overlay.order)) {
    const copy = copies.get(parent);
    if (!copy) continue;
    const place = new Map<string, number>();
    list.forEach((id, i) => {
      if (!place.has(id)) place.set(id, i);
    });
    const unlisted = list.length;
    const sorted = [...copy.children].sort((a, b) => (place.get(a.id) ?? unlisted) - (place.get(b.id) ?? unlisted));
    copy.children.splice(0, copy.children.length, ...sorted);
  }
  return rootCopy;
}

// Whether `id` is `node` or lies below it, by the parents as they stand. The
// walk ends because those parents never form a cycle: every step that would
// close one is refused here.
function lies(id: string, node: string, parentOf: ReadonlyMap<string, string | null>): boolean {
  for (let at: string | null | undefined = id; at !== null && at !== undefined; at = parentOf.get(at)) {
    if (at === node) return true;
  }
  return false;
}

// The overlay with `node` moved under `parent`, in front of `before` when
// that is one of the parent's children, else at the end. A refused move
// answers the very same record, so the caller sees there is nothing to save.
export function moveBranch(
  shown: OutlineNode,
  overlay: MapOverlay,
  node: string,
  parent: string,
  before?: string,
): MapOverlay {
  if (node === shown.id || before === node) return overlay;
  const rows = flattenTree(shown);
  const nodeRow = rows.findIndex((row) => row.node.id === node);
  const parentRow = rows.find((row) => row.node.id === parent);
  if (nodeRow < 0 || !parentRow) return overlay;
  const subtree = rows[nodeRow]!;
  const end = rows.findIndex((row, i) => i > nodeRow && row.depth <= subtree.depth);
  const below = rows.slice(nodeRow, end < 0 ? rows.length : end);
  if (below.some((row) => row.node.id === parent)) return overlay;
  const list = parentRow.node.children.map((child) => child.id).filter((id) => id !== node);
  const at = before === undefined ? -1 : list.indexOf(before);
  list.splice(at < 0 ? list.length : at, 0, node);
  return {
    ...overlay,
    parents: { ...overlay.parents, [node]: parent },
    order: { ...overlay.order, [parent]: list },
  };
}

// The text that names a map: the book map of a scope (`mapKey(scope rel)`)
// or the chapter map of one node of a manuscript (`mapKey(manuscript rel,
// node id)`).
export function mapKey(rel: string, chapterNode?: string): string {
  return chapterNode === undefined ? nodeId('book', rel) : nodeId('chapter', rel, chapterNode);
}
