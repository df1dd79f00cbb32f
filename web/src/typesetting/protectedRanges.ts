// The stretches of a manuscript that no cleanup may change: code, raw HTML,
// autolinks, link destinations and titles, and backslash escapes, as the
// CommonMark parse finds them.

import { parser } from '@lezer/markdown';

const protectedNodes = new Set([
  'FencedCode',
  'CodeBlock',
  'InlineCode',
  'HTMLTag',
  'HTMLBlock',
  'CommentBlock',
  'ProcessingInstructionBlock',
  'Autolink',
  'URL',
  'LinkTitle',
  'Escape',
]);

export interface Range {
  from: number;
  to: number;
}

// In document order and apart: a protected node's inside is not searched.
export function protectedRanges(source: string): Range[] {
  const ranges: Range[] = [];
  parser.parse(source).iterate({
    enter(node) {
      if (!protectedNodes.has(node.name)) return true;
      if (node.to > node.from) ranges.push({ from: node.from, to: node.to });
      return false;
    },
  });
  return ranges;
}

// Answers whether a stretch overlaps a protected range, for stretches asked
// about in ascending order of their start.
export class ProtectedCursor {
  private next = 0;

  constructor(private readonly ranges: readonly Range[]) {}

  overlaps(from: number, to: number): boolean {
    while (this.next < this.ranges.length && this.ranges[this.next]!.to <= from) this.next++;
    const range = this.ranges[this.next];
    return range !== undefined && range.from < to;
  }
}
