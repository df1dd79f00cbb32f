// The width of a resizable column: its bounds, the clamping of a chosen
// width, and where the choice is kept. The writing column always keeps
// 270 px; a column never grows past 580 px nor shrinks below its minimum,
// and when the window is too narrow for both, the minimum wins.

export type Column = 'sidebar' | 'middle';

export interface WidthState {
  min: number;
  max: number;
  value: number;
}

const minimum: Record<Column, number> = { sidebar: 150, middle: 175 };
const widest = 580;
const writingReserve = 270;

// The class of the column whose width limits this one's.
export const otherColumn: Record<Column, string> = { sidebar: 'middle', middle: 'sidebar' };

// The storage name (after the page's prefix) of a column's chosen width.
export const widthKey = (column: Column): string => `${column}Width`;

export function widthBounds(column: Column, rowWidth: number, otherWidth: number): { min: number; max: number } {
  const min = minimum[column];
  return { min, max: Math.max(min, Math.min(widest, Math.round(rowWidth - otherWidth - writingReserve))) };
}

export function clampWidth(width: number, bounds: { min: number; max: number }): number {
  return Math.min(bounds.max, Math.max(bounds.min, Math.round(width)));
}

// A stored choice is a finite number; null or anything else means none.
export function storedWidth(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

// The width a key asks for from the current one, or null for other keys.
export function keyedWidth(key: string, shift: boolean, current: number, bounds: { min: number; max: number }): number | null {
  const step = shift ? 32 : 8;
  switch (key) {
    case 'ArrowLeft':
      return current - step;
    case 'ArrowRight':
      return current + step;
    case 'Home':
      return bounds.min;
    case 'End':
      return bounds.max;
    default:
      return null;
  }
}
