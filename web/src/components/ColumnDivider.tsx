// The handle between a column and its right neighbour that resizes the
// column: by pointer, by keys, and back to the stylesheet's width by a
// double-click. It sits in the workbench row right after the column it
// resizes. A chosen width is written on the column's own style and kept in
// storage, once per gesture; a stored width is applied again whenever the
// layout changes, clamped to what the window allows but never rewritten,
// so a wider window gives the writer's width back.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { readStored, writeStored } from '../storage';
import {
  clampWidth,
  keyedWidth,
  otherColumn,
  storedWidth,
  widthBounds,
  widthKey,
  type Column,
  type WidthState,
} from './columnWidth';

export interface ColumnDividerProps {
  column: Column;
  en: boolean;
}

const labels: Record<Column, [string, string]> = {
  sidebar: ['侧栏宽度', 'Sidebar width'],
  middle: ['中栏宽度', 'Middle column width'],
};

interface Drag {
  startX: number;
  startWidth: number;
}

const widthOf = (element: Element | null | undefined): number => element?.getBoundingClientRect().width ?? 0;

export function ColumnDivider({ column, en }: ColumnDividerProps) {
  const handle = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const stored = useRef<number | null>(null);
  const [state, setState] = useState<WidthState>({ min: 0, max: 0, value: 0 });

  const measure = useCallback((): WidthState | null => {
    const pane = handle.current?.previousElementSibling;
    const row = handle.current?.parentElement;
    if (!pane || !row) return null;
    const other = row.querySelector(`:scope > .${otherColumn[column]}`);
    return { ...widthBounds(column, widthOf(row), widthOf(other)), value: Math.round(widthOf(pane)) };
  }, [column]);

  const refresh = useCallback(() => {
    const fresh = measure();
    if (!fresh) return;
    setState((old) => (old.min === fresh.min && old.max === fresh.max && old.value === fresh.value ? old : fresh));
  }, [measure]);

  const setWidth = useCallback(
    (width: number, store: boolean) => {
      const pane = handle.current?.previousElementSibling;
      const bounds = measure();
      if (!(pane instanceof HTMLElement) || !bounds) return;
      const chosen = clampWidth(width, bounds);
      pane.style.width = `${chosen}px`;
      refresh();
      if (store) {
        stored.current = chosen;
        writeStored(widthKey(column), chosen);
      }
    },
    [column, measure, refresh],
  );

  const sync = useCallback(() => {
    if (!drag.current && stored.current !== null) setWidth(stored.current, false);
    const fresh = measure();
    if (fresh && (fresh.value < fresh.min || fresh.value > fresh.max)) setWidth(fresh.value, false);
    else refresh();
  }, [measure, refresh, setWidth]);

  useEffect(() => {
    stored.current = storedWidth(readStored<unknown>(widthKey(column), null));
    const row = handle.current?.parentElement;
    if (!row) return undefined;
    const sizes = new ResizeObserver(() => sync());
    const watch = () => {
      sizes.disconnect();
      sizes.observe(row);
      for (const name of ['sidebar', 'middle']) {
        const pane = row.querySelector(`:scope > .${name}`);
        if (pane) sizes.observe(pane);
      }
    };
    // Columns come and go with the writer's choices; watch the ones there are.
    const children = new MutationObserver(() => {
      watch();
      sync();
    });
    children.observe(row, { childList: true });
    watch();
    sync();
    return () => {
      children.disconnect();
      sizes.disconnect();
    };
  }, [column, sync]);

  const endDrag = () => {
    if (!drag.current) return;
    drag.current = null;
    setWidth(widthOf(handle.current?.previousElementSibling), true);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { startX: event.clientX, startWidth: widthOf(event.currentTarget.previousElementSibling) };
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const running = drag.current;
    if (running) setWidth(running.startWidth + (event.clientX - running.startX), false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const bounds = measure();
    if (!bounds) return;
    const width = keyedWidth(event.key, event.shiftKey, bounds.value, bounds);
    if (width === null) return;
    event.preventDefault();
    setWidth(width, true);
  };

  const onDoubleClick = () => {
    const pane = handle.current?.previousElementSibling;
    stored.current = null;
    writeStored(widthKey(column), null);
    if (pane instanceof HTMLElement) pane.style.removeProperty('width');
    refresh();
  };

  return (
    <div
      ref={handle}
      className="column-divider"
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-controls={column}
      aria-label={labels[column][en ? 1 : 0]}
      aria-valuemin={state.min}
      aria-valuemax={state.max}
      aria-valuenow={state.value}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onLostPointerCapture={endDrag}
      onKeyDown={onKeyDown}
      onDoubleClick={onDoubleClick}
    />
  );
}
