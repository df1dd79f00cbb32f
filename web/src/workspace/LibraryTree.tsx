// The sidebar's tree of the library: one row per root, folder and
// manuscript, with expansion, selection, keys, a context-menu request per
// row and drag to move. It owns only the drag in progress and its drop
// marker; the tree, the expansion, the current folder and manuscript come
// from the workbench, which also takes every request.

import { memo, useRef, type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode, type SyntheticEvent } from 'react';
import { iconSvg } from '../components/Icon';
import type { IconName } from '../components/icons';
import { ToolButton } from '../components/ToolButton';
import { sameItem, type Item, type ItemKey } from '../items';
import { markerPlace, type DropPlace } from './treeDrag';
import { keyMenuPoint, moreMenuPoint } from './treeMenuPoint';
import { rowBranches, rowIndent, treeRows, type RowBranch } from './treeRows';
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
  click(item: Item, folder: boolean): void;
  toggle(item: Item): void;
  context(item: Item, folder: boolean, x: number, y: number): void;
  press(event: PointerEvent<HTMLElement>, item: Item): void;
}

export function LibraryTree(props: LibraryTreeProps) {
  const { tree, dir, current, en, open, move } = props;
  const drag = useTreeDrag(move);
  const latest = useRef({ props, drag });
  latest.current = { props, drag };
  const actions = useRef<RowActions>({
    click(item, folder) {
      if (latest.current.drag.swallowClick()) return;
      latest.current.props.select(item, folder);
    },
    toggle: (item) => latest.current.props.toggle(item),
    context: (item, folder, x, y) => latest.current.props.context(item, folder, x, y),
    press: (event, item) => latest.current.drag.press(event, item),
  }).current;

  const branches = rowBranches(treeRows(tree, open, en));
  // A row and, after it, the element holding the rows under it: siblings
  // in one flat list, so a row keeps its element when it gains rows below.
  // The holder has no role: the rows stay one flat list of levelled items.
  const show = (branch: RowBranch): ReactNode[] => {
    const { row, below } = branch;
    const view = (
      <TreeRowView
        key={row.key}
        root={row.item.root}
        rel={row.item.rel}
        label={row.label}
        folder={row.folder}
        depth={row.depth}
        offline={row.offline}
        icon={row.icon}
        en={en}
        expanded={row.folder && open.has(row.key)}
        selected={sameItem(row.item, row.folder ? dir : current)}
        drop={markerPlace(drag.marker, row.key)}
        actions={actions}
      />
    );
    if (below.length === 0) return [view];
    return [
      view,
      <div key={`${row.key} below`} className="tree-group">
        {below.flatMap(show)}
      </div>,
    ];
  };
  return (
    <div role="tree" aria-label={en ? 'Manuscript folders' : '文稿目录'}>
      {branches.flatMap(show)}
    </div>
  );
}

interface RowProps {
  root: string;
  rel: string;
  label: string;
  folder: boolean;
  depth: number;
  offline: boolean;
  icon: IconName;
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

// Icons are drawn by `iconSvg`, not `Icon`: a component less per icon is
// much less React work when thousands of rows mount or unmount.
const TreeRowView = memo(function TreeRowView(props: RowProps) {
  const { root, rel, label, folder, depth, offline, icon, en, expanded, selected, drop, actions } = props;
  const item = { root, rel };
  const classes = ['tree-row'];
  if (selected) classes.push('selected');
  if (rel === '') classes.push('root-row');
  if (drop) classes.push(`drop-${drop}`);

  const keyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    switch (event.key) {
      case 'Enter':
        actions.click(item, folder);
        break;
      case 'ArrowRight':
        if (!folder || expanded) return;
        actions.toggle(item);
        break;
      case 'ArrowLeft':
        if (!folder || !expanded) return;
        actions.toggle(item);
        break;
      case 'ContextMenu': {
        const point = keyMenuPoint(event.currentTarget.getBoundingClientRect());
        actions.context(item, folder, point.x, point.y);
        break;
      }
      default:
        return;
    }
    event.preventDefault();
  };

  const contextMenu = (event: MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    actions.context(item, folder, event.clientX, event.clientY);
  };

  return (
    <div
      role="treeitem"
      aria-label={label}
      aria-level={depth + 1}
      aria-expanded={folder ? expanded : undefined}
      aria-selected={selected}
      tabIndex={0}
      data-root={root}
      data-tree-rel={rel}
      data-folder={folder ? 'true' : 'false'}
      className={classes.join(' ')}
      style={{ paddingLeft: rowIndent(depth) }}
      onClick={() => actions.click(item, folder)}
      onDoubleClick={folder ? () => actions.toggle(item) : undefined}
      onKeyDown={keyDown}
      onContextMenu={contextMenu}
      onPointerDown={(event) => actions.press(event, item)}
    >
      {folder ? (
        <button
          type="button"
          tabIndex={-1}
          className={expanded ? 'disclosure expanded' : 'disclosure'}
          aria-label={en ? 'Expand or collapse' : '展开或收起'}
          onClick={(event) => {
            event.stopPropagation();
            actions.toggle(item);
          }}
          onDoubleClick={stop}
        >
          {iconSvg('caret', 11)}
        </button>
      ) : (
        <span className="disclosure" />
      )}
      {iconSvg(icon, 15)}
      <span className="row-title">{label}</span>
      {offline && <span>{en ? 'Offline' : '离线'}</span>}
      <span className="row-more" onPointerDown={stop} onMouseDown={stop} onClick={stop} onDoubleClick={stop}>
        <ToolButton
          icon="more"
          label={en ? 'Actions' : '更多操作'}
          action={() => {
            const point = moreMenuPoint(focusedBox());
            actions.context(item, folder, point.x, point.y);
          }}
        />
      </span>
    </div>
  );
});
