// The middle column's list of the manuscripts directly inside the current
// folder: its heading and count, the filter, and one card per manuscript.
import { useMemo } from 'react';
import { Icon } from '../components/Icon';
import { VirtualList } from '../components/VirtualList';
import { baseName, sameItem, type Item } from '../items';
import type { Node, Workspace } from '../workspace/workspace';
import { filterManuscripts, listHeading, manuscriptsIn } from './manuscriptList';
import type { PageModel } from './pageModel';

export interface ManuscriptListProps {
  model: PageModel;
  tree: Workspace;
  dir: Item;
  doc: Item | null;
  filter: string;
  en: boolean;
}

export function ManuscriptList({ model, tree, dir, doc, filter, en }: ManuscriptListProps) {
  const all = useMemo(() => manuscriptsIn(tree, dir), [tree, dir]);
  const items = useMemo(() => filterManuscripts(all, filter), [all, filter]);
  const filterLabel = en ? 'Filter manuscripts' : '筛选文稿';
  const trashLabel = en ? 'Move to Trash' : '移入废纸篓';

  const card = (node: Node) => {
    const at = { root: dir.root, rel: node.rel };
    const file = baseName(node.rel);
    return (
      <div key={node.rel} className="doc-card-row">
        <button
          type="button"
          className={sameItem(at, doc) ? 'doc-card current' : 'doc-card'}
          onClick={() => model.selectItem(at, false)}
          onContextMenu={(event) => {
            event.preventDefault();
            model.openContextMenu({ at, folder: false, x: event.clientX, y: event.clientY });
          }}
        >
          <span>{node.title || (en ? 'Untitled Manuscript' : '无标题文稿')}</span>
          <small>{file}</small>
        </button>
        <button
          type="button"
          className="card-trash"
          title={trashLabel}
          aria-label={`${trashLabel} · ${file}`}
          onClick={() => model.trashCard(dir.root, node)}
        >
          <Icon name="trash" size={15} />
        </button>
      </div>
    );
  };

  return (
    <>
      <h3 className="list-context">
        <span>{listHeading(tree, dir, en)}</span>
        <span>{items.length}</span>
      </h3>
      <label className="filter">
        <Icon name="search" size={14} />
        <input
          type="search"
          aria-label={filterLabel}
          placeholder={filterLabel}
          value={filter}
          onChange={(event) => model.setFilter(event.target.value)}
        />
      </label>
      {items.length > 0 ? (
        <VirtualList items={items} height={63} label={en ? 'Manuscript list' : '文稿列表'} className="cards" row={card} />
      ) : (
        <p className="empty-list">
          {filter !== ''
            ? en
              ? 'No matching manuscripts.'
              : '没有匹配的文稿。'
            : en
              ? 'No manuscripts in this folder.'
              : '此文件夹内还没有文稿。'}
        </p>
      )}
    </>
  );
}
