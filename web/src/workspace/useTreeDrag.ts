// Dragging tree rows. A press of the primary button on a row that is not a
// root (and not on one of its buttons) may become a drag once the pointer
// is 5 pixels away; from then on the drop marker follows the row under the
// pointer. The release asks for the move and swallows the click that the
// engine sends after it; a cancel moves nothing. The pointer handlers are
// the window's, so a drag may end outside the tree; they live from the
// press to its end or the tree's unmount.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import type { Item } from '../items';
import { hitTestRow } from './hitTestRow';
import { dragStarted, dropMarker, dropMove, type DropMarker, type Point } from './treeDrag';

export type MoveRequest = (item: Item, to: Item, before?: string) => void;

interface Drag {
  item: Item;
  press: Point;
  started: boolean;
}

export interface TreeDrag {
  marker: DropMarker;
  press(event: ReactPointerEvent<HTMLElement>, item: Item): void;
  // True once, for the click that follows a drop.
  swallowClick(): boolean;
}

export function useTreeDrag(move: MoveRequest): TreeDrag {
  const [marker, setMarker] = useState<DropMarker>('');
  const drag = useRef<Drag | null>(null);
  const detach = useRef<(() => void) | null>(null);
  const swallow = useRef(false);
  const swallowTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latestMove = useRef(move);
  latestMove.current = move;

  const end = useCallback(() => {
    drag.current = null;
    detach.current?.();
    detach.current = null;
    setMarker('');
  }, []);

  useEffect(
    () => () => {
      drag.current = null;
      detach.current?.();
      clearTimeout(swallowTimer.current);
    },
    [],
  );

  const press = useCallback(
    (event: ReactPointerEvent<HTMLElement>, item: Item) => {
      if (event.button !== 0 || item.rel === '') return;
      if (event.target instanceof Element && event.target.closest('button')) return;
      end();
      drag.current = { item, press: { x: event.clientX, y: event.clientY }, started: false };
      const moved = (e: PointerEvent) => {
        const current = drag.current;
        if (!current) return;
        if (!current.started && !dragStarted(current.press, { x: e.clientX, y: e.clientY })) return;
        current.started = true;
        setMarker(dropMarker(hitTestRow(e.clientX, e.clientY)));
      };
      const released = (e: PointerEvent) => {
        const current = drag.current;
        end();
        if (!current?.started) return;
        // The engine's click follows the release in the same turn.
        swallow.current = true;
        clearTimeout(swallowTimer.current);
        swallowTimer.current = setTimeout(() => (swallow.current = false), 0);
        const target = dropMove(current.item, hitTestRow(e.clientX, e.clientY));
        if (!target) return;
        if (target.before === undefined) latestMove.current(current.item, target.to);
        else latestMove.current(current.item, target.to, target.before);
      };
      window.addEventListener('pointermove', moved);
      window.addEventListener('pointerup', released);
      window.addEventListener('pointercancel', end);
      detach.current = () => {
        window.removeEventListener('pointermove', moved);
        window.removeEventListener('pointerup', released);
        window.removeEventListener('pointercancel', end);
      };
    },
    [end],
  );

  const swallowClick = useCallback(() => {
    if (!swallow.current) return false;
    swallow.current = false;
    return true;
  }, []);

  return { marker, press, swallowClick };
}
