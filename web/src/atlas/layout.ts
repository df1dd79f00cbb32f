// Where every box and curve of a mind map goes, in map units. The screen and
// the SVG export both draw from this one layout, so an exported picture looks
// like the map on screen. Boxes are 220 wide; labels are wrapped by fixed
// glyph widths that match 14 px text (7.8 for ASCII, 14 for anything else),
// so no text needs measuring and the layout runs anywhere, workers included.

import type { OutlineNode } from './outline';

// What the layout reads of a node; outline nodes and the nodes an export
// receives both have it.
export interface MapNode {
  readonly id: string;
  readonly label: string;
  readonly children: readonly MapNode[];
}

export interface PlacedNode<N extends MapNode = OutlineNode> {
  readonly node: N;
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
  readonly lines: readonly string[];
  readonly parent: string | null;
}

export interface MapLayout<N extends MapNode = OutlineNode> {
  readonly nodes: readonly PlacedNode<N>[];
  readonly width: number;
  readonly height: number;
}

const margin = 30;
const boxWidth = 220;
const levelStep = 265;
const minBoxHeight = 39;
const lineHeight = 18;
const padding = 18;
const spacing = 14;
const bottomMargin = 18;
const lineWidth = 199;

export function glyphWidth(codePoint: number): number {
  return codePoint >= 0x20 && codePoint <= 0x7e ? 7.8 : 14;
}

// The label's lines: 25 ASCII characters or 14 others to a line, cut
// anywhere; an empty label is one empty line.
export function wrapLabel(label: string): string[] {
  const lines: string[] = [];
  let line = '';
  let width = 0;
  for (const character of label) {
    const w = glyphWidth(character.codePointAt(0)!);
    if (width + w > lineWidth && line !== '') {
      lines.push(line);
      line = '';
      width = 0;
    }
    line += character;
    width += w;
  }
  lines.push(line);
  return lines;
}

interface Frame<N> {
  readonly node: N;
  readonly depth: number;
  readonly index: number;
  readonly started: number;
  next: number;
  lastChild: number;
}

// Children stacked downwards, each parent centred on its first and last
// child but never above where it started. Children of collapsed nodes are
// left out. An explicit stack, as deep trees can come from moved branches.
export function layoutMap<N extends MapNode & { readonly children: readonly N[] }>(
  root: N,
  collapsed: ReadonlySet<string>,
): MapLayout<N> {
  const nodes: { -readonly [K in keyof PlacedNode<N>]: PlacedNode<N>[K] }[] = [];
  let cursor = margin;
  let right = 0;
  const stack: Frame<N>[] = [];
  const place = (node: N, depth: number, parent: string | null) => {
    const lines = wrapLabel(node.label);
    const x = margin + levelStep * depth;
    const h = Math.max(minBoxHeight, lineHeight * lines.length + padding);
    right = Math.max(right, x + boxWidth);
    stack.push({ node, depth, index: nodes.length, started: cursor, next: 0, lastChild: -1 });
    nodes.push({ node, x, y: 0, w: boxWidth, h, lines, parent });
  };
  place(root, 0, null);
  while (stack.length > 0) {
    const frame = stack[stack.length - 1]!;
    const { node } = frame;
    const open = !collapsed.has(node.id);
    if (open && frame.next < node.children.length) {
      frame.lastChild = nodes.length;
      place(node.children[frame.next]!, frame.depth + 1, node.id);
      frame.next += 1;
      continue;
    }
    stack.pop();
    const placed = nodes[frame.index]!;
    if (open && node.children.length > 0) {
      // Pre-order: the first child comes right after its parent.
      const first = nodes[frame.index + 1]!;
      const last = nodes[frame.lastChild]!;
      const middle = (first.y + first.h / 2 + last.y + last.h / 2 - placed.h) / 2;
      placed.y = Math.max(frame.started, middle);
      cursor = Math.max(cursor, placed.y + placed.h + spacing);
    } else {
      placed.y = cursor;
      cursor += placed.h + spacing;
    }
  }
  return { nodes, width: right + margin, height: cursor + bottomMargin };
}

// The depth of a placed box, read back from its column.
export function depthOf(placed: PlacedNode<MapNode>): number {
  return Math.round((placed.x - margin) / levelStep);
}

// A number as the shortest decimal text that reads back to it (30, 56.5).
export function decimal(value: number): string {
  return Object.is(value, -0) ? '0' : String(value);
}

// The curve from the parent's right middle to the child's left middle, both
// control points on the horizontal midpoint.
export function edgePath(parent: PlacedNode<MapNode>, child: PlacedNode<MapNode>): string {
  const x1 = parent.x + parent.w;
  const y1 = parent.y + parent.h / 2;
  const x2 = child.x;
  const y2 = child.y + child.h / 2;
  const xm = (x1 + x2) / 2;
  const n = decimal;
  return `M${n(x1)} ${n(y1)} C${n(xm)} ${n(y1)} ${n(xm)} ${n(y2)} ${n(x2)} ${n(y2)}`;
}
