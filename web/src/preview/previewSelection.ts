// The document's selection on the preview's pages as a manuscript range.
// Both ends must lie in drawn rows; the later end counts as an end position
// unless the selection is collapsed, so a selection that stops at the edge of
// a styled stretch takes none of the emphasis marks beyond it.

import { sourceOffsetAt } from './sourceOffset';

export interface SourceRange {
  readonly anchor: number;
  readonly head: number;
}

export function selectionIn(container: Node, selection: Selection | null): SourceRange | null {
  if (!selection || selection.rangeCount === 0 || !selection.anchorNode || !selection.focusNode) return null;
  const range = selection.getRangeAt(0);
  const collapsed = range.collapsed;
  const start = sourceOffsetAt(container, range.startContainer, range.startOffset, false);
  const end = sourceOffsetAt(container, range.endContainer, range.endOffset, !collapsed);
  if (start === null || end === null) return null;
  const backward =
    !collapsed && selection.anchorNode === range.endContainer && selection.anchorOffset === range.endOffset;
  return backward ? { anchor: end, head: start } : { anchor: start, head: end };
}

// Whether a selection that is not collapsed reaches into the container.
export function selectsInside(container: Node, selection: Selection | null): boolean {
  if (!selection || selection.isCollapsed || !selection.anchorNode || !selection.focusNode) return false;
  return container.contains(selection.anchorNode) || container.contains(selection.focusNode);
}
