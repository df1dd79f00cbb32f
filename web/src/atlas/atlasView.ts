// What the outline page derives from its state: the scope's label and the
// scopes it offers, the rows of the outline list and which of them a filter
// keeps, their indents, the summary line, and which manuscript a chapter
// map is for. Pure functions.

import { baseName, itemKey, sameItem, type Item, type ItemKey } from '../items';
import type { Workspace } from '../workspace/workspace';
import { flattenTree, type OutlineFile, type OutlineNode, type TreeEntry } from './outline';
import { say, texts } from './texts';

export type PageMode = 'outline' | 'book' | 'chapter';

// Which manuscript a chapter map is for, and which node of it.
export interface ChapterChoice {
  readonly at: Item;
  readonly id?: string;
}

export interface AtlasScope {
  readonly item: Item;
  readonly key: ItemKey;
  readonly label: string;
}

const indentStep = 14;
const indentStart = 5;
const deepestIndent = 5;

// The name of a scope's book: its folder's or manuscript's own name, else
// the root's.
export function rootLabel(scope: Item, tree: Workspace, en: boolean): string {
  if (scope.rel !== '') return baseName(scope.rel);
  const root = tree.roots.find((candidate) => candidate.id === scope.root);
  if (!root) return scope.root;
  return root.managed ? say(texts.library, en) : baseName(root.path);
}

// Every online root with its folders in tree order, then the open
// manuscript when it lies in an online root.
export function scopeOptions(tree: Workspace, doc: Item | null, en: boolean): AtlasScope[] {
  const options: AtlasScope[] = [];
  const option = (item: Item, label: string) => options.push({ item, key: itemKey(item), label });
  for (const root of tree.roots) {
    if (!root.online) continue;
    const label = root.managed ? say(texts.library, en) : baseName(root.path);
    option({ root: root.id, rel: '' }, label);
    for (const node of root.nodes) {
      if (node.folder) option({ root: root.id, rel: node.rel }, `${label} / ${node.rel}`);
    }
  }
  if (doc && tree.roots.some((root) => root.online && root.id === doc.root)) {
    option({ root: doc.root, rel: doc.rel }, say(texts.currentManuscript, en) + baseName(doc.rel));
  }
  return options;
}

// The outline list's rows and whether the book's own row is among them
// (it is when the scope is one manuscript, whose root carries its source).
export function outlineRows(book: OutlineNode): { rows: TreeEntry[]; rootListed: boolean } {
  const all = flattenTree(book);
  const rootListed = book.source !== undefined;
  return { rows: rootListed ? all : all.slice(1), rootListed };
}

// The rows a file filter and a filter text keep: with a file, only rows
// whose text lies in it (folders drop out); with a text, rows whose label
// holds it, both in lower case.
export function shownRows(rows: readonly TreeEntry[], file: Item | null, filter: string): readonly TreeEntry[] {
  const wanted = filter.trim().toLocaleLowerCase();
  if (!file && wanted === '') return rows;
  return rows.filter(
    ({ node }) =>
      (!file || sameItem(node.source?.at, file)) && (wanted === '' || node.label.toLocaleLowerCase().includes(wanted)),
  );
}

export function rowIndent(depth: number, rootListed: boolean): number {
  const level = rootListed ? depth : Math.max(0, depth - 1);
  return Math.min(level, deepestIndent) * indentStep + indentStart;
}

export function summaryText(entries: readonly OutlineFile[], en: boolean): string {
  const words = entries.reduce((sum, entry) => sum + entry.words, 0);
  const grouped = words.toLocaleString(en ? 'en' : 'zh-CN');
  return `${entries.length} ${say(texts.manuscripts, en)} · ${grouped} ${say(texts.words, en)}`;
}

// The manuscript of the chapter map: the chosen one, else the open one,
// else the first.
export function chapterEntry(
  entries: readonly OutlineFile[],
  choice: ChapterChoice | null,
  doc: Item | null,
): OutlineFile | undefined {
  return (
    (choice && entries.find((entry) => sameItem(entry.at, choice.at))) ||
    (doc && entries.find((entry) => sameItem(entry.at, doc))) ||
    entries[0]
  );
}

// A row of the chapter list: the manuscript as the whole of it, every
// heading by its label, indented by up to three ideographic spaces.
export function chapterRowText(row: TreeEntry, en: boolean): string {
  const text = row.depth === 0 ? say(texts.entireManuscript, en) : row.node.label;
  return '\u3000'.repeat(Math.min(row.depth, 3)) + text;
}

export function outlineIcon(node: OutlineNode): 'folder' | 'doc' | 'outline' {
  switch (node.kind) {
    case 'folder':
      return 'folder';
    case 'file':
      return 'doc';
    case 'book':
    case 'section':
    case 'paragraph':
    case 'group':
    case 'note':
      return 'outline';
    default: {
      const unhandled: never = node.kind;
      return unhandled;
    }
  }
}
