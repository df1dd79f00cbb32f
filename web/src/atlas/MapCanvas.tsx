// The drawing of a mind map inside its scrolling viewport: curves first,
// then the branches, each only when it lies within 80 map units of the
// visible area, so a map of thousands of boxes draws a few dozen. The
// viewport's scroll offsets and size live here, so scrolling redraws the
// drawing alone. A branch is chosen by a press, dragged onto another
// branch to hang under it, folded by its mark, a double-click or space,
// and a double-click on a leaf with a source goes to its text.
import { memo, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import type { MapLayout, PlacedNode } from './layout';
import { edgePath } from './layout';
import { dragStarted, edgeNearViewport, initialViewport, isNearViewport, type Viewport } from './mapView';
import type { OutlineNode } from './outline';
import { say, texts } from './texts';

export interface MapCanvasProps {
  layout: MapLayout;
  index: ReadonlyMap<string, PlacedNode>;
  zoom: number;
  collapsed: ReadonlySet<string>;
  selected: string;
  en: boolean;
  viewportRef: RefObject<HTMLDivElement | null>;
  select(id: string): void;
  toggle(id: string): void;
  // A double-click on a leaf that has a source.
  open(node: OutlineNode): void;
  // A branch dropped onto another one.
  drop(id: string, parent: string): void;
  // Return on a focused branch.
  edit(id: string): void;
}

interface DragStart {
  readonly id: string;
  readonly x: number;
  readonly y: number;
}

function branchAt(x: number, y: number): string | null {
  const hit = document.elementFromPoint(x, y)?.closest('[data-branch]');
  return hit?.getAttribute('data-branch') ?? null;
}

function measure(element: HTMLElement): Viewport {
  return { x: element.scrollLeft, y: element.scrollTop, w: element.clientWidth, h: element.clientHeight };
}

const sameViewport = (a: Viewport, b: Viewport) => a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;

export const MapCanvas = memo(function MapCanvas(props: MapCanvasProps) {
  const { layout, index, zoom, collapsed, selected, en, viewportRef } = props;
  const [viewport, setViewport] = useState<Viewport>(initialViewport);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const drag = useRef<DragStart | null>(null);

  useEffect(() => {
    const element = viewportRef.current;
    if (!element) return undefined;
    const update = () => setViewport((old) => {
      const now = measure(element);
      return sameViewport(old, now) ? old : now;
    });
    const observer = new ResizeObserver(update);
    observer.observe(element);
    return () => observer.disconnect();
  }, [viewportRef]);

  const root = layout.nodes[0];
  const label = root?.node.label ?? '';
  const near = (x: number, y: number, w: number, h: number) => isNearViewport(viewport, zoom, x, y, w, h);

  const onPointerDown = (event: PointerEvent<SVGGElement>, id: string) => {
    if (event.button !== 0) return;
    props.select(id);
    drag.current = { id, x: event.clientX, y: event.clientY };
    // Synthetic pointers have nothing to capture.
    if (event.isTrusted) event.currentTarget.setPointerCapture(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<SVGSVGElement>) => {
    const start = drag.current;
    if (!start || !dragStarted(start, event.clientX, event.clientY)) return;
    const target = branchAt(event.clientX, event.clientY);
    setDropTarget((old) => (old === target ? old : target));
  };
  const onPointerUp = (event: PointerEvent<SVGSVGElement>) => {
    const start = drag.current;
    drag.current = null;
    setDropTarget(null);
    if (!start || !dragStarted(start, event.clientX, event.clientY)) return;
    const target = branchAt(event.clientX, event.clientY);
    if (target !== null) props.drop(start.id, target);
  };
  const onPointerCancel = () => {
    drag.current = null;
    setDropTarget(null);
  };
  const onKeyDown = (event: KeyboardEvent<SVGGElement>, node: OutlineNode) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === ' ') {
      event.preventDefault();
      if (node.children.length > 0) props.toggle(node.id);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      props.edit(node.id);
    }
  };
  const onDoubleClick = (node: OutlineNode) => {
    if (node.children.length > 0) props.toggle(node.id);
    else if (node.source) props.open(node);
  };

  const edges = [];
  const branches = [];
  for (const placed of layout.nodes) {
    const parent = placed.parent === null ? undefined : index.get(placed.parent);
    if (parent && edgeNearViewport(viewport, zoom, parent, placed)) {
      edges.push(<path key={placed.node.id} className="map-edge" d={edgePath(parent, placed)} />);
    }
    if (!near(placed.x, placed.y, placed.w, placed.h)) continue;
    const { node } = placed;
    const folded = collapsed.has(node.id);
    const hasChildren = node.children.length > 0;
    const classes = ['branch'];
    if (placed === root) classes.push('origin');
    if (node.id === selected) classes.push('selected');
    if (node.id === dropTarget) classes.push('drop');
    branches.push(
      <g
        key={node.id}
        data-branch={node.id}
        role="treeitem"
        tabIndex={0}
        aria-label={node.label}
        aria-selected={node.id === selected}
        aria-expanded={hasChildren ? !folded : undefined}
        className={classes.join(' ')}
        transform={`translate(${placed.x} ${placed.y})`}
        onPointerDown={(event) => onPointerDown(event, node.id)}
        onDoubleClick={() => onDoubleClick(node)}
        onKeyDown={(event) => onKeyDown(event, node)}
      >
        <rect width={placed.w} height={placed.h} rx={7} />
        {placed.lines.map((line, k) => (
          <text key={k} x={10} y={22 + 18 * k}>
            {line}
          </text>
        ))}
        {hasChildren && (
          <g
            className="branch-fold"
            role="button"
            aria-label={say(texts.fold, en)}
            onPointerDown={(event) => event.stopPropagation()}
            onDoubleClick={(event) => event.stopPropagation()}
            onClick={(event) => {
              event.stopPropagation();
              props.toggle(node.id);
            }}
          >
            <circle cx={placed.w} cy={placed.h / 2} r={8} />
            <text x={placed.w} y={placed.h / 2 + 3} textAnchor="middle">
              {folded ? '+' : '\u2212'}
            </text>
          </g>
        )}
      </g>,
    );
  }

  return (
    <div
      ref={viewportRef}
      className="map-viewport"
      aria-label={say(texts.canvas, en)}
      onScroll={(event) => {
        const now = measure(event.currentTarget);
        setViewport((old) => (sameViewport(old, now) ? old : now));
      }}
    >
      <svg
        role="tree"
        aria-label={label}
        width={layout.width * zoom}
        height={layout.height * zoom}
        viewBox={`0 0 ${layout.width} ${layout.height}`}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
      >
        {edges}
        {branches}
      </svg>
    </div>
  );
});
