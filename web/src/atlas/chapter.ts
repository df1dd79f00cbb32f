// One chapter of a manuscript as a tree down to its paragraphs: which part of
// the manuscript a chapter map covers, and the tree built from the core's
// `chapter_outline` lines of that part. Long runs of paragraphs are bundled
// in groups so that a map of a long chapter stays readable.
//
// Pure functions, like the rest of the outline model.

import {
  chapterPattern,
  fileTree,
  flattenTree,
  makeNode,
  nodeId,
  volumePattern,
  type DraftNode,
  type OutlineFile,
  type OutlineNode,
} from './outline';

// The chosen node of the manuscript's own tree and the half-open UTF-16
// range of its text.
export interface ChapterSelection {
  readonly node: OutlineNode;
  readonly from: number;
  readonly to: number;
}

// One line of the `chapter_outline` reply.
export interface OutlineParagraph {
  readonly from: number;
  readonly title: string;
}

// Runs up to this long stay as they are; longer ones are cut into groups.
const longestPlainRun = 18;
const groupSize = 12;

// The chosen node, or without one the chapter (else the heading) the caret
// is in, else the whole manuscript.
export function chapterSelection(entry: OutlineFile, caret: number, chosen?: string): ChapterSelection {
  const rows = flattenTree(fileTree(entry));
  const first = rows[0]!;
  let at = chosen === 'root' ? 0 : chosen === undefined ? -1 : rows.findIndex((row) => row.node.id === chosen);
  if (at < 0) {
    let lastSection = -1;
    let lastChapter = -1;
    rows.forEach((row, i) => {
      const { node } = row;
      if (node.kind !== 'section' || (node.source?.from ?? 0) > caret) return;
      lastSection = i;
      if (chapterPattern.test(node.label) || volumePattern.test(node.label)) lastChapter = i;
    });
    at = lastChapter >= 0 ? lastChapter : Math.max(0, lastSection);
  }
  const row = rows[at] ?? first;
  const next = rows.slice(at + 1).find((later) => later.depth <= row.depth);
  return {
    node: row.node,
    from: row.node.source?.from ?? 0,
    to: next ? (next.node.source?.from ?? 0) : entry.units,
  };
}

// The chapter root (the chosen node under the id "root") with the headings
// of its subtree and its paragraphs, each paragraph under the last heading
// before it.
export function chapterTree(
  selection: ChapterSelection,
  paragraphs: readonly OutlineParagraph[],
  english: boolean,
): OutlineNode {
  const chosen = selection.node;
  const root: DraftNode = { ...chosen, id: 'root', children: [] };
  const rows = flattenTree(chosen);
  const parentOf = new Map(rows.map((row) => [row.node.id, row.parent] as const));
  const sectionAt = new Map<number, OutlineNode>();
  for (const { node } of rows) {
    if (node.kind === 'section' && node.source) sectionAt.set(node.source.from, node);
  }
  const copies = new Map<string, DraftNode>([[chosen.id, root]]);
  const seen = new Map<string, number>();
  let receiving = root;
  for (const paragraph of paragraphs) {
    const section = sectionAt.get(paragraph.from);
    if (section) {
      if (section === chosen) {
        receiving = root;
      } else {
        const copy: DraftNode = { ...section, children: [] };
        const parent = parentOf.get(section.id);
        (copies.get(parent ?? '') ?? root).children.push(copy);
        copies.set(section.id, copy);
        receiving = copy;
      }
      continue;
    }
    const count = nodeId(receiving.id, paragraph.title);
    const n = (seen.get(count) ?? 0) + 1;
    seen.set(count, n);
    const id = nodeId('text', chosen.id, receiving.id, paragraph.title, n);
    const source = chosen.source && { ...chosen.source, from: paragraph.from };
    receiving.children.push(makeNode(id, paragraph.title, 'paragraph', source));
  }
  return grouped(root, english);
}

function grouped(node: OutlineNode, english: boolean): OutlineNode {
  const children: OutlineNode[] = [];
  let run: OutlineNode[] = [];
  const endRun = () => {
    if (run.length <= longestPlainRun) {
      children.push(...run);
    } else {
      for (let start = 0; start < run.length; start += groupSize) {
        const members = run.slice(start, start + groupSize);
        const span = `${start + 1}\u2013${start + members.length}`;
        children.push({
          id: nodeId('group', node.id, members[0]!.id),
          label: english ? `Paragraphs ${span}` : `第 ${span} 段`,
          kind: 'group',
          children: members,
        });
      }
    }
    run = [];
  };
  for (const child of node.children) {
    if (child.kind === 'paragraph') {
      run.push(child);
    } else {
      endRun();
      children.push(grouped(child, english));
    }
  }
  endRun();
  return { ...node, children };
}
