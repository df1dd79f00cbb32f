// Where the context menu of a tree row opens when it is not asked for with
// the pointer: from the keyboard, at the row's right edge less 20 pixels
// and its top; from the row's "more" button, at the lower left corner of
// the focused element, or at (140, 90) when nothing has focus.

export interface MenuPoint {
  x: number;
  y: number;
}

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export const unfocusedMenuPoint: MenuPoint = { x: 140, y: 90 };

export function keyMenuPoint(row: Box): MenuPoint {
  return { x: row.right - 20, y: row.top };
}

export function moreMenuPoint(focused: Box | null): MenuPoint {
  return focused ? { x: focused.left, y: focused.bottom } : unfocusedMenuPoint;
}
