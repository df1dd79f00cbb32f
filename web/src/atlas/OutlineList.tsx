// The outline mode of the outline page: a summary of the scope, a filter
// of headings, and the windowed list of folders, manuscripts and headings,
// each leading to its text or to a chapter map of it.
import { Icon } from '../components/Icon';
import { VirtualList } from '../components/VirtualList';
import { outlineIcon, rowIndent, summaryText } from './atlasView';
import type { OutlineFile, OutlineNode, TreeEntry } from './outline';
import { say, texts } from './texts';

export const outlineRowHeight = 36;

export interface OutlineListProps {
  entries: readonly OutlineFile[];
  rows: readonly TreeEntry[];
  rootListed: boolean;
  en: boolean;
  filter: string;
  setFilter(text: string): void;
  // Changes when the file filter does: the list starts again at its top.
  listKey: string;
  openSource(node: OutlineNode): void;
  chapterMap(node: OutlineNode): void;
}

export function OutlineList({ entries, rows, rootListed, en, filter, setFilter, listKey, openSource, chapterMap }: OutlineListProps) {
  return (
    <>
      <div className="atlas-summary">
        <span>{summaryText(entries, en)}</span>
        <input
          type="search"
          aria-label={say(texts.filterLabel, en)}
          placeholder={say(texts.filterPlaceholder, en)}
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
      </div>
      <VirtualList
        key={listKey}
        items={rows}
        height={outlineRowHeight}
        label={say(texts.outlineList, en)}
        className="book-outline-list"
        row={({ node, depth }) => (
          <div key={node.id} className="book-outline-row" style={{ paddingLeft: rowIndent(depth, rootListed) }}>
            <button type="button" title={node.label} disabled={!node.source} onClick={() => openSource(node)}>
              <Icon name={outlineIcon(node)} size={14} />
              <span>{node.label}</span>
            </button>
            {node.source && (
              <button
                type="button"
                className="map-link"
                aria-label={`${say(texts.generateChapterMap, en)} · ${node.label}`}
                title={say(texts.chapterMindMap, en)}
                onClick={() => chapterMap(node)}
              >
                <Icon name="map" />
              </button>
            )}
          </div>
        )}
      />
    </>
  );
}
