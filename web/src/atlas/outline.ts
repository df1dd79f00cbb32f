// The book's structure as a tree of outline nodes, built from the core's
// outline replies. Every node's id is computed from the text (kind, path,
// level, title and a count of equal titles before it), never stored, so a
// rebuilt outline gives the same ids and a map's stored rearrangement, keyed
// by ids, applies to it again. Text inserted above a heading leaves its id
// alone; retitling it gives a new one.
//
// Pure functions: nothing here calls the core or keeps state, and no input
// record is changed.

import { baseName, type Item } from '../items';

export type NodeKind = 'book' | 'folder' | 'file' | 'section' | 'paragraph' | 'group' | 'note';

// Where a node's text is: the manuscript, the UTF-16 offset of the start of
// the node's line (0 for a whole manuscript) and the revision the offset
// belongs to.
export interface NodeSource {
  readonly at: Item;
  readonly from: number;
  readonly revision: string;
}

export interface OutlineNode {
  readonly id: string;
  readonly label: string;
  readonly kind: NodeKind;
  readonly children: readonly OutlineNode[];
  readonly source?: NodeSource;
}

// One row of a flattened tree; `parent` is null for the row it starts from.
export interface TreeEntry {
  readonly node: OutlineNode;
  readonly parent: string | null;
  readonly depth: number;
}

export interface OutlineHeading {
  readonly from: number;
  readonly line: number;
  readonly level: number;
  readonly title: string;
}

// One manuscript of the `book_outline` reply.
export interface OutlineFile {
  readonly at: Item;
  readonly revision: string;
  readonly words: number;
  readonly units: number;
  readonly title: string;
  readonly headings: readonly OutlineHeading[];
}

// A node under construction: the same record with a list still growing.
export interface DraftNode extends OutlineNode {
  readonly children: OutlineNode[];
}

export const volumePattern = /^(?:《[^》]+》[\s·•—-]*)?第[〇零两一二三四五六七八九十百千万0-9０-９]+[卷部篇]/u;
export const chapterPattern = /^第[〇零两一二三四五六七八九十百千万0-9０-９]+[章节回]/u;

// The compact JSON array of the parts: the form of every computed id and
// every map key.
export function nodeId(...parts: readonly (string | number)[]): string {
  return JSON.stringify(parts);
}

export function makeNode(id: string, label: string, kind: NodeKind, source?: NodeSource): DraftNode {
  return source ? { id, label, kind, children: [], source } : { id, label, kind, children: [] };
}

// A manuscript with its headings nested under it. The volume and chapter
// patterns win over the Markdown level: a level-2 "第一卷" still opens a
// volume, a level-1 "第一章" still sits under the open volume.
export function fileTree(entry: OutlineFile): DraftNode {
  const { at, revision } = entry;
  const file = makeNode(nodeId('file', at.rel), entry.title || baseName(at.rel), 'file', { at, from: 0, revision });
  let volume: DraftNode | null = null;
  let levelOne: DraftNode | null = null;
  let chapter: DraftNode | null = null;
  const seen = new Map<string, number>();
  for (const heading of entry.headings) {
    const count = nodeId(heading.level, heading.title);
    const n = (seen.get(count) ?? 0) + 1;
    seen.set(count, n);
    const node = makeNode(nodeId('heading', at.rel, heading.level, heading.title, n), heading.title, 'section', {
      at,
      from: heading.from,
      revision,
    });
    if (volumePattern.test(heading.title)) {
      file.children.push(node);
      volume = node;
      levelOne = node;
      chapter = null;
    } else if (chapterPattern.test(heading.title)) {
      const parent = volume ?? (heading.level === 2 ? levelOne : null) ?? file;
      parent.children.push(node);
      chapter = node;
      if (heading.level === 1) levelOne = node;
    } else if (heading.level === 1) {
      (volume ?? file).children.push(node);
      levelOne = node;
      chapter = null;
    } else {
      (chapter ?? levelOne ?? volume ?? file).children.push(node);
    }
  }
  return file;
}

// The root of the book tree of a scope: one manuscript's own tree, or the
// scope's manuscripts under the folders that hold them. Folders appear where
// their first manuscript comes in library order.
export function bookTree(entries: readonly OutlineFile[], rootLabel: string, scope: Item): OutlineNode {
  const only = entries.length === 1 ? entries[0] : undefined;
  if (only && only.at.rel === scope.rel) {
    const file = fileTree(only);
    const first = file.children[0];
    // A manuscript that opens with a heading equal to its title would show
    // that title twice.
    const children =
      first && first.label === file.label && first.source?.from === 0
        ? [...first.children, ...file.children.slice(1)]
        : file.children;
    return { ...file, id: 'root', kind: 'book', children };
  }
  const root = makeNode('root', rootLabel, 'book');
  const folders = new Map<string, DraftNode>();
  for (const entry of entries) {
    const rel = entry.at.rel;
    const below = rel === scope.rel ? '' : scope.rel === '' ? rel : rel.slice(scope.rel.length + 1);
    const segments = below.split('/');
    let parent = root;
    let path = '';
    for (const segment of segments.slice(0, -1)) {
      path = path === '' ? segment : `${path}/${segment}`;
      let folder = folders.get(path);
      if (!folder) {
        folder = makeNode(nodeId('dir', scope.rel, path), segment, 'folder');
        folders.set(path, folder);
        parent.children.push(folder);
      }
      parent = folder;
    }
    parent.children.push(fileTree(entry));
  }
  return root;
}

// The node's whole subtree in pre-order. An explicit stack, so a deep tree
// (a long chain of moved notes) cannot exhaust the call stack.
export function flattenTree(node: OutlineNode): TreeEntry[] {
  const rows: TreeEntry[] = [];
  const stack: TreeEntry[] = [{ node, parent: null, depth: 0 }];
  for (let entry = stack.pop(); entry; entry = stack.pop()) {
    rows.push(entry);
    const { children, id } = entry.node;
    for (let i = children.length - 1; i >= 0; i -= 1) {
      stack.push({ node: children[i]!, parent: id, depth: entry.depth + 1 });
    }
  }
  return rows;
}
