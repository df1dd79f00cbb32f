// Dragging a tree row onto another to move it: when a press becomes a drag,
// what the drop marker shows over a row, and what a release there moves.
// The core decides whether a move is allowed (into the item's own
// descendant, across roots, onto a name that exists); moves are sent as
// they are and a refusal is shown as the controller's failure.

import { baseName, itemKey, parentRel, sameItem, type Item, type ItemKey } from '../items';
import type { RowHit } from './hitTestRow';

// Below this distance from the press, in pixels, a press is a click.
export const dragThreshold = 5;

export interface Point {
  x: number;
  y: number;
}

export function dragStarted(press: Point, at: Point): boolean {
  return Math.hypot(at.x - press.x, at.y - press.y) >= dragThreshold;
}

export type DropPlace = 'before' | 'inside';

// The marker's text: the row's key, a blank, the place.
export type DropMarker = `${ItemKey} ${DropPlace}` | '';

function placeOn(hit: RowHit): DropPlace {
  if (hit.item.rel === '') return 'inside';
  if (!hit.folder) return 'before';
  return hit.before ? 'before' : 'inside';
}

export function dropMarker(hit: RowHit | null): DropMarker {
  return hit ? `${itemKey(hit.item)} ${placeOn(hit)}` : '';
}

export function markerPlace(marker: DropMarker, key: ItemKey): DropPlace | null {
  if (marker === '') return null;
  const cut = marker.lastIndexOf(' ');
  return marker.slice(0, cut) === key ? (marker.slice(cut + 1) as DropPlace) : null;
}

export interface DropMove {
  to: Item;
  before?: string;
}

// The move a release over `hit` asks for; null when it asks for none.
export function dropMove(dragged: Item, hit: RowHit | null): DropMove | null {
  if (!hit || sameItem(dragged, hit.item)) return null;
  if (placeOn(hit) === 'inside') return { to: hit.item };
  return { to: { root: hit.item.root, rel: parentRel(hit.item.rel) }, before: baseName(hit.item.rel) };
}
