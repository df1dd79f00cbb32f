// The sidebar's tree of the library: one row per root, folder and
// manuscript, with expansion, selection, keys, a context-menu request per
// row and drag to move. It owns only the drag in progress and its drop
// marker; the tree, the expansion, the current folder and manuscript come
// from the workbench, which also takes every request.

import { memo, useRef, type KeyboardEvent, type MouseEvent, type PointerEvent, type SyntheticEvent } from 'react';
import { Icon } from '../components/Icon';
import { ToolButton } from '../components/ToolButton';
import { sameItem, type Item, type ItemKey } from '../items';
import { markerPlace, type DropPlace } from './treeDrag';
import { keyMenuPoint, moreMenuPoint } from './treeMenuPoint';
import { rowIndent, treeRows, type TreeRow } from './treeRows';
import { useTreeDrag, type MoveRequest } from './useTreeDrag';
import type { Workspace } from './workspace';

export interface LibraryTreeProps {
  tree: Workspace;
  dir: Item | null;
  current: Item | null;
  en: boolean;
  open: ReadonlySet<ItemKey>;
  toggle: (item: Item) => void;
  select: (item: Item, isFolder: boolean) => void;
  context: (item: Item, isFolder: boolean, x: number, y: number) => void;
  move: MoveRequest;
}

// What a row asks of the tree; one object for the tree's life, reading the
// latest properties, so rows re-render only when their own look changes.
interface RowActions {
  click(row: TreeRow): void;
  toggle(row: TreeRow): void;
  context(row: TreeRow, x: number, y: number): void;
  press(event: PointerEvent<HTMLElement>, row: TreeRow): void;
}

export function LibraryTree(props: LibraryTreeProps) {
  const { tree, dir, current, en, open, move } = props;
  const drag = useTreeDrag(move);
  const latest = useRef({ props, drag });
  latest.current = { props, drag };
  const actions = useRef<RowActions>({
    click(row) {
      if (latest.current.drag.swallowClick()) return;
      latest.current.props.select(row.item, row.folder);
    },
    toggle: (row) => latest.current.props.toggle(row.item),
    context: (row, x, y) => latest.current.props.context(row.item, row.folder, x, y),
    press: (event, row) => latest.current.drag.press(event, row.item),
  }).current;

  const rows = treeRows(tree, open, en);
  return (
    <div role="tree" aria-label={en ? 'Manuscript folders' : '文稿目录'}>
      {rows.map((row) => (
        <TreeRowView
          key={row.key}
          row={row}
          en={en}
          expanded={row.folder && open.has(row.key)}
          selected={sameItem(row.item, row.folder ? dir : current)}
          drop={markerPlace(drag.marker, row.key)}
          actions={actions}
        />
      ))}
    </div>
  );
}

interface RowProps {
  row: TreeRow;
  en: boolean;
  expanded: boolean;
  selected: boolean;
  drop: DropPlace | null;
  actions: RowActions;
}

const stop = (event: SyntheticEvent) => event.stopPropagation();

function focusedBox(): DOMRect | null {
  const active = document.activeElement;
  return active && active !== document.body ? active.getBoundingClientRect() : null;
}

const TreeRowView = memo(
  function TreeRowView({ row, en, expanded, selected, drop, actions }: RowProps) {
    const root = row.item.rel === '';
    const classes = ['tree-row'];
    if (selected) classes.push('selected');
    if (root) classes.push('root-row');
    if (drop) classes.push(`drop-${drop}`);

    const keyDown = (event: KeyboardEvent<HTMLDivElement>) => {
      if (event.target !== event.currentTarget) return;
      switch (event.key) {
        case 'Enter':
          actions.click(row);
          break;
        case 'ArrowRight':
          if (!row.folder || expanded) return;
          actions.toggle(row);
          break;
        case 'ArrowLeft':
          if (!row.folder || !expanded) return;
          actions.toggle(row);
          break;
        case 'ContextMenu': {
          const point = keyMenuPoint(event.currentTarget.getBoundingClientRect());
          actions.context(row, point.x, point.y);
          break;
        }
        default:
          return;
      }
      event.preventDefault();
    };

    const contextMenu = (event: MouseEvent<HTMLDivElement>) => {
      event.preventDefault();
      actions.context(row, event.clientX, event.clientY);
    };

    return (
      <div
        role="treeitem"
        aria-label={row.label}
        aria-level={row.depth + 1}
        aria-expanded={row.folder ? expanded : undefined}
        aria-selected={selected}
        tabIndex={0}
        data-root={row.item.root}
        data-tree-rel={row.item.rel}
        data-folder={row.folder ? 'true' : 'false'}
        className={classes.join(' ')}
        style={{ paddingLeft: rowIndent(row.depth) }}
        onClick={() => actions.click(row)}
        onDoubleClick={row.folder ? () => actions.toggle(row) : undefined}
        onKeyDown={keyDown}
        onContextMenu={contextMenu}
        onPointerDown={(event) => actions.press(event, row)}
      >
        {row.folder ? (
          <button
            type="button"
            tabIndex={-1}
            className={expanded ? 'disclosure expanded' : 'disclosure'}
            aria-label={en ? 'Expand or collapse' : '展开或收起'}
            onClick={(event) => {
              event.stopPropagation();
              actions.toggle(row);
            }}
            onDoubleClick={stop}
          >
            <Icon name="caret" size={11} />
          </button>
        ) : (
          <span className="disclosure" />
        )}
        <Icon name={row.icon} size={15} />
        <span className="row-title">{row.label}</span>
        {row.offline && <span>{en ? 'Offline' : '离线'}</span>}
        <span className="row-more" onPointerDown={stop} onMouseDown={stop} onClick={stop} onDoubleClick={stop}>
          <ToolButton
            icon="more"
            label={en ? 'Actions' : '更多操作'}
            action={() => {
              const point = moreMenuPoint(focusedBox());
              actions.context(row, point.x, point.y);
            }}
          />
        </span>
      </div>
    );
  },
  (a, b) =>
    a.row.key === b.row.key &&
    a.row.label === b.row.label &&
    a.row.depth === b.row.depth &&
    a.row.folder === b.row.folder &&
    a.row.offline === b.row.offline &&
    a.row.icon === b.row.icon &&
    a.en === b.en &&
    a.expanded === b.expanded &&
    a.selected === b.selected &&
    a.drop === b.drop &&
    a.actions === b.actions,
);
