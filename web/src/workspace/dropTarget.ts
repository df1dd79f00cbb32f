// Where files dropped on the window are imported: the folder or root under
// the drop point, the folder of a manuscript row there, or the current
// folder when no row is there. The core reports the point in physical
// pixels of the web view.

import { parentRel, type Item } from '../items';
import type { RowHit } from './hitTestRow';

export function dropTarget(hit: RowHit | null, current: Item): Item {
  if (!hit) return current;
  return hit.folder ? hit.item : { root: hit.item.root, rel: parentRel(hit.item.rel) };
}

// The drop point in viewport pixels; null when the payload is not a point.
export function dropPoint(payload: unknown, pixelRatio: number): { x: number; y: number } | null {
  if (!Array.isArray(payload) || payload.length !== 2) return null;
  const [x, y] = payload as unknown[];
  if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  const ratio = pixelRatio > 0 ? pixelRatio : 1;
  return { x: x / ratio, y: y / ratio };
}
