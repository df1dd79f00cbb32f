// The arithmetic of looking at a mind map: zoom steps and fitting, centring
// a box, which boxes and curves lie near enough to the visible area to be
// drawn, which branches start folded, and the choices the node panel offers
// for moving a branch. Screen pixels = map units x zoom.

import type { PlacedNode } from './layout';
import { flattenTree, type OutlineNode, type TreeEntry } from './outline';

// Scroll offsets and client size of the viewport element, in screen pixels.
export interface Viewport {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

export const initialZoom = 0.86;
export const initialViewport: Viewport = { x: 0, y: 0, w: 800, h: 430 };

// Boxes this far outside the visible area are drawn too, so a short scroll
// shows no empty edge before the next draw.
const nearby = 80;
// A pointer that moves this far from its press is a drag, not a click.
const dragThreshold = 6;
const parentIndentLimit = 4;

export function zoomOut(zoom: number): number {
  return Math.max(0.1, zoom / 1.2);
}

export function zoomIn(zoom: number): number {
  return Math.min(2, zoom * 1.2);
}

// A fitted zoom may lie below the steps' 0.1; the next "−" raises it to 0.1.
export function fitZoom(client: Viewport, layout: { readonly width: number; readonly height: number }): number {
  return Math.max(0.035, Math.min(1.5, client.w / layout.width, client.h / layout.height));
}

export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

// The scroll offsets that put the middle of a box in the middle of the view.
export function centerScroll(box: PlacedNode, zoom: number, client: Viewport): { left: number; top: number } {
  return {
    left: Math.max(0, (box.x + box.w / 2) * zoom - client.w / 2),
    top: Math.max(0, (box.y + box.h / 2) * zoom - client.h / 2),
  };
}

export function isNearViewport(viewport: Viewport, zoom: number, x: number, y: number, w: number, h: number): boolean {
  return (
    x + w > viewport.x / zoom - nearby &&
    x < (viewport.x + viewport.w) / zoom + nearby &&
    y + h > viewport.y / zoom - nearby &&
    y < (viewport.y + viewport.h) / zoom + nearby
  );
}

// A curve is drawn when the box it runs in, from the parent's right edge to
// the child's left edge and over both boxes' heights, lies near the view.
export function edgeNearViewport(viewport: Viewport, zoom: number, parent: PlacedNode, child: PlacedNode): boolean {
  const x = parent.x + parent.w;
  const y = Math.min(parent.y, child.y);
  const h = Math.abs(parent.y - child.y) + Math.max(parent.h, child.h);
  return isNearViewport(viewport, zoom, x, y, child.x - x, h);
}

// Deeper branches start folded: every node at depth 2 or more with children.
export function initialCollapsed(source: OutlineNode): Set<string> {
  const collapsed = new Set<string>();
  for (const { node, depth } of flattenTree(source)) {
    if (depth >= 2 && node.children.length > 0) collapsed.add(node.id);
  }
  return collapsed;
}

export function dragStarted(start: { readonly x: number; readonly y: number }, x: number, y: number): boolean {
  return Math.hypot(x - start.x, y - start.y) >= dragThreshold;
}

export interface ParentChoice {
  readonly id: string;
  readonly text: string;
}

// Every shown node outside the selected node's subtree, indented by its depth
// with ideographic spaces. The root's subtree is everything, so the root gets
// no choice at all.
export function parentChoices(rows: readonly TreeEntry[], selected: string): ParentChoice[] {
  const start = rows.findIndex((row) => row.node.id === selected);
  let end = start;
  if (start >= 0) {
    const depth = rows[start]!.depth;
    for (end = start + 1; end < rows.length && rows[end]!.depth > depth; end += 1);
  }
  return rows
    .filter((_row, i) => i < start || i >= end)
    .map((row) => ({ id: row.node.id, text: '\u3000'.repeat(Math.min(row.depth, parentIndentLimit)) + row.node.label }));
}

// Where "↑" or "↓" puts a branch among its siblings: in front of the id
// answered, at the end for `{}`, nowhere (disabled) for null.
export function siblingStep(
  siblings: readonly OutlineNode[],
  index: number,
  direction: 'up' | 'down',
): { readonly before?: string } | null {
  if (index < 0 || index >= siblings.length) return null;
  switch (direction) {
    case 'up':
      return index === 0 ? null : { before: siblings[index - 1]!.id };
    case 'down': {
      if (index === siblings.length - 1) return null;
      const after = siblings[index + 2];
      return after ? { before: after.id } : {};
    }
    default: {
      const unhandled: never = direction;
      return unhandled;
    }
  }
}
