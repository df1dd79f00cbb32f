// Above a chapter map: which manuscript, and which of its headings (or the
// whole of it), the map is drawn for.
import { itemKey, type Item } from '../items';
import { chapterRowText } from './atlasView';
import type { OutlineFile, TreeEntry } from './outline';
import { nodeId } from './outline';
import { say, texts } from './texts';

export interface ChapterControlsProps {
  entries: readonly OutlineFile[];
  entry: OutlineFile;
  rows: readonly TreeEntry[];
  chosen: string;
  en: boolean;
  disabled: boolean;
  choose(at: Item, id: string): void;
}

export function ChapterControls({ entries, entry, rows, chosen, en, disabled, choose }: ChapterControlsProps) {
  return (
    <div className="chapter-controls">
      <select
        aria-label={say(texts.chooseManuscript, en)}
        value={itemKey(entry.at)}
        disabled={disabled}
        onChange={(event) => {
          const picked = entries.find((candidate) => itemKey(candidate.at) === event.target.value);
          if (picked) choose(picked.at, nodeId('file', picked.at.rel));
        }}
      >
        {entries.map((candidate) => (
          <option key={itemKey(candidate.at)} value={itemKey(candidate.at)}>
            {candidate.at.rel}
          </option>
        ))}
      </select>
      <select
        aria-label={say(texts.chooseChapter, en)}
        value={chosen}
        disabled={disabled}
        onChange={(event) => choose(entry.at, event.target.value)}
      >
        {rows.map((row) => (
          <option key={row.node.id} value={row.node.id}>
            {chapterRowText(row, en)}
          </option>
        ))}
      </select>
    </div>
  );
}
