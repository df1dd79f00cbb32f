// The Tags page's body: the form that tags the open manuscript (only while
// one of this root is open), the filter row, and one row per tagged
// manuscript with its tags, each removable.
import { Icon } from '../components/Icon';
import type { Item } from '../items';
import type { TaggedRow } from './materials';
import { say, texts } from './texts';

export interface TagsBodyProps {
  root: string;
  // The open manuscript when it lies in this root.
  at: Item | null;
  tags: readonly string[];
  rows: readonly TaggedRow[];
  filter: string;
  pickFilter(tag: string): void;
  newTag: string;
  setNewTag(text: string): void;
  addTag(): void;
  removeTag(at: Item, tag: string): void;
  open(item: Item): void;
  busy: boolean;
  en: boolean;
}

export function TagsBody(props: TagsBodyProps) {
  const { root, at, tags, rows, filter, newTag, busy, en } = props;
  const label = say(en, texts.tagCurrent);
  return (
    <>
      {at && (
        <form
          className="tag-compose"
          onSubmit={(event) => {
            event.preventDefault();
            props.addTag();
          }}
        >
          <input
            type="text"
            aria-label={label}
            placeholder={label}
            value={newTag}
            onChange={(event) => props.setNewTag(event.target.value)}
          />
          <button type="submit" className="primary" disabled={newTag.trim() === '' || busy}>
            {say(en, texts.add)}
          </button>
        </form>
      )}
      {tags.length > 0 && (
        <div className="filters">
          {tags.map((tag) => (
            <button key={tag} type="button" aria-pressed={tag === filter} onClick={() => props.pickFilter(tag)}>
              {tag}
            </button>
          ))}
        </div>
      )}
      {rows.length === 0 && <p className="collection-empty">{say(en, texts.noTagged)}</p>}
      {rows.map(({ rel, tags: own }) => (
        <div key={rel} className="collection-row">
          <button type="button" className="entry-name" onClick={() => props.open({ root, rel })}>
            <Icon name="doc" size={16} />
            {rel}
          </button>
          {own.map((tag, index) => (
            <button
              key={index}
              type="button"
              title={say(en, texts.removeTag)}
              onClick={() => props.removeTag({ root, rel }, tag)}
            >
              {`${tag} ×`}
            </button>
          ))}
        </div>
      ))}
    </>
  );
}
