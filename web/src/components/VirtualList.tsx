// A scrolling list that mounts only the rows near its viewport. The rows
// must have exactly `height` pixels (the stylesheet gives each list's rows
// their fixed height); `row` renders one row with its key.
import { useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { assumedViewport, rowWindow } from './windowing';

export interface VirtualListProps<T> {
  items: readonly T[];
  height: number;
  label: string;
  className: string;
  row: (item: T, index: number) => ReactNode;
  // Handed the container, so that the caller can scroll it.
  scrollRef?: RefObject<HTMLDivElement | null> | undefined;
}

interface View {
  offset: number;
  viewport: number;
}

export function VirtualList<T>({ items, height, label, className, row, scrollRef }: VirtualListProps<T>) {
  const container = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState<View>({ offset: 0, viewport: assumedViewport });

  useEffect(() => {
    const element = container.current;
    if (!element) return undefined;
    // The first notification comes right after observing: the mount's measurement.
    const observer = new ResizeObserver(() =>
      setView((old) =>
        old.offset === element.scrollTop && old.viewport === element.clientHeight
          ? old
          : { offset: element.scrollTop, viewport: element.clientHeight },
      ),
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const attach = useCallback(
    (element: HTMLDivElement | null) => {
      container.current = element;
      if (scrollRef) scrollRef.current = element;
    },
    [scrollRef],
  );
  const { first, last, before, after } = rowWindow(items.length, height, view.offset, view.viewport);
  return (
    <div
      ref={attach}
      className={`${className} virtual-list`}
      role="navigation"
      aria-label={label}
      onScroll={(event) => {
        const offset = event.currentTarget.scrollTop;
        setView((old) => (old.offset === offset ? old : { ...old, offset }));
      }}
    >
      <div aria-hidden="true" style={{ height: before }} />
      {items.slice(first, last).map((item, i) => row(item, first + i))}
      <div aria-hidden="true" style={{ height: after }} />
    </div>
  );
}
