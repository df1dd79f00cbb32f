// From a spot on a preview page back to the manuscript: a position in a
// drawn row ("paper-line", carrying its row's start, length and runs) gives
// the manuscript offset of the same character. A styled row answers through
// the run that holds the position; a position on the edge between two runs
// belongs to the run before it when it ends a selection and to the run after
// it otherwise, so a selection never takes in the dropped emphasis marks
// between them.

import type { Fragment } from './pageRows';

// The few members of a DOM node the mapping reads; a DOM node has them.
export interface TreeNode {
  readonly nodeType: number;
  readonly nodeValue: string | null;
  readonly parentNode: TreeNode | null;
  readonly childNodes: ArrayLike<TreeNode>;
  getAttribute?(name: string): string | null;
}

export interface RowSource {
  readonly from: number;
  readonly units: number;
  readonly runs: readonly Fragment[];
}

export const rowClass = 'paper-line';
const textNode = 3;

// The manuscript offset of UTF-16 position `at` of a row's text.
export function rowSourceOffset(row: RowSource, at: number, isEnd: boolean): number {
  const l = Math.max(0, Math.min(at, row.units));
  const { runs } = row;
  if (runs.length === 0) return row.from + l;
  const run =
    runs.find((r) => (isEnd ? r.start < l && l <= r.end : r.start <= l && l < r.end)) ??
    (l === 0 ? runs[0]! : runs[runs.length - 1]!);
  return run.source + l - run.start;
}

// The manuscript offset of a DOM position inside `container`, or null when
// the position lies in no row of it.
export function sourceOffsetAt(container: TreeNode, node: TreeNode, offset: number, isEnd: boolean): number | null {
  let row: TreeNode | null = null;
  let inside = false;
  for (let at: TreeNode | null = node; at; at = at.parentNode) {
    if (!row && hasClass(at, rowClass)) row = at;
    if (at === container) {
      inside = row !== null;
      break;
    }
  }
  if (!row || !inside) return null;
  const source = readRow(row);
  if (!source) return null;
  return rowSourceOffset(source, textBefore(row, node, offset), isEnd);
}

function hasClass(node: TreeNode, name: string): boolean {
  return node.nodeType === 1 && (node.getAttribute?.('class') ?? '').split(/\s+/).includes(name);
}

function readRow(row: TreeNode): RowSource | null {
  const from = Number(row.getAttribute?.('data-from'));
  const units = Number(row.getAttribute?.('data-units'));
  if (!Number.isFinite(from) || !Number.isFinite(units)) return null;
  let runs: Fragment[] = [];
  const text = row.getAttribute?.('data-runs');
  if (text) {
    try {
      runs = JSON.parse(text) as Fragment[];
    } catch {
      return null;
    }
  }
  return { from, units, runs };
}

// The length of the text drawn in `row` before the DOM position (node,
// offset): an offset counts characters in a text node and children in an
// element.
function textBefore(row: TreeNode, node: TreeNode, offset: number): number {
  let count = 0;
  const stack: TreeNode[] = [row];
  for (let at = stack.pop(); at; at = stack.pop()) {
    if (at === node) {
      if (at.nodeType === textNode) return count + Math.min(offset, (at.nodeValue ?? '').length);
      for (let i = 0; i < Math.min(offset, at.childNodes.length); i += 1) count += textLength(at.childNodes[i]!);
      return count;
    }
    if (at.nodeType === textNode) count += (at.nodeValue ?? '').length;
    for (let i = at.childNodes.length - 1; i >= 0; i -= 1) stack.push(at.childNodes[i]!);
  }
  return count;
}

function textLength(node: TreeNode): number {
  let count = 0;
  const stack: TreeNode[] = [node];
  for (let at = stack.pop(); at; at = stack.pop()) {
    if (at.nodeType === textNode) count += (at.nodeValue ?? '').length;
    for (let i = 0; i < at.childNodes.length; i += 1) stack.push(at.childNodes[i]!);
  }
  return count;
}
