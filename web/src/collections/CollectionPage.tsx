// One collection of a root in the writing column: its Ideas, Tags or Trash,
// with the same entries in the middle column's context list. Everything is
// read through `materials` and changed through the workbench's `change`
// (the controller's `mutate`); see `useCollection` for loading and changes
// and `useIdeaDraft` for the draft that outlives the page. The workbench
// renders a fresh page per root and kind.
import { useEffect, useRef, useState } from 'react';
import { ContextList, type ContextEntry } from '../components/ContextList';
import { Icon } from '../components/Icon';
import { useNextFrame } from '../components/useNextFrame';
import type { CollectionPageProps } from '../workbench/slots';
import { IdeasBody } from './IdeasBody';
import { tagSet, taggedRows, toggledFilter, trashRows, type CollectionKind, type Materials } from './materials';
import { purgeConfirmation } from './purge';
import { TagsBody } from './TagsBody';
import { say, texts, type TextPair } from './texts';
import { TrashBody } from './TrashBody';
import { useCollection } from './useCollection';
import { useIdeaDraft } from './useIdeaDraft';

const headings: Record<CollectionKind, TextPair> = { notes: texts.ideas, tags: texts.tags, trash: texts.trash };
const contextEmpty: Record<CollectionKind, TextPair> = { notes: texts.noIdeas, tags: texts.noTags, trash: texts.emptyTrash };

export function CollectionPage({ contextHost, kind, root, title, at, en, change, open, close }: CollectionPageProps) {
  const collection = useCollection(root, kind, change);
  const { materials, error, busy, expanded, setExpanded, purge, setPurge, runChange } = collection;
  const ideas = useIdeaDraft(root, kind, collection);
  const [filter, setFilter] = useState('');
  const [newTag, setNewTag] = useState('');
  const page = useRef<HTMLElement | null>(null);
  const heading = useRef<HTMLHeadingElement | null>(null);
  const cancelPurgeButton = useRef<HTMLButtonElement | null>(null);
  const nextFrame = useNextFrame();

  useEffect(() => {
    heading.current?.focus({ preventScroll: true });
  }, [root, kind]);

  const askPurge = (key?: string) => {
    const asked = purgeConfirmation(materials, title, key);
    if (asked) setPurge(asked);
    return asked !== null;
  };

  const trashEntryButton = (key: string) =>
    [...(page.current?.querySelectorAll<HTMLElement>('[data-trash-key]') ?? [])]
      .find((row) => row.dataset['trashKey'] === key)
      ?.querySelector<HTMLButtonElement>('.trash-entry');

  const tagCurrent = at && at.root === root ? at : null;
  const addTag = () => {
    const tag = newTag.trim();
    if (!tagCurrent || tag === '' || busy) return;
    void runChange({ kind: 'tag', at: tagCurrent, tag, remove: false }, () => setNewTag(''));
  };

  const entries = (loaded: Materials): ContextEntry[] => {
    switch (kind) {
      case 'notes':
        return loaded.notes.map((idea, index) => ({
          id: String(index),
          name: idea,
          icon: 'idea',
          active: ideas.draft.index === index,
          select: () => ideas.edit(index, idea, true),
        }));
      case 'tags':
        return tagSet(loaded).map((tag) => ({
          id: tag,
          name: tag,
          icon: 'tag',
          active: tag === filter,
          select: () => setFilter(toggledFilter(filter, tag)),
        }));
      case 'trash':
        return trashRows(loaded).map(({ key, path, name }) => ({
          id: key,
          name,
          detail: path,
          icon: 'doc',
          active: key === expanded,
          select: () => {
            setExpanded(key);
            nextFrame(() => {
              const button = trashEntryButton(key);
              button?.scrollIntoView({ block: 'nearest' });
              button?.focus({ preventScroll: true });
            });
          },
          remove: () => {
            if (askPurge(key)) nextFrame(() => cancelPurgeButton.current?.focus());
          },
        }));
      default: {
        const unknown: never = kind;
        throw new Error(`unknown collection ${String(unknown)}`);
      }
    }
  };

  const body = (loaded: Materials) => {
    switch (kind) {
      case 'notes':
        return <IdeasBody notes={loaded.notes} ideas={ideas} collection={collection} en={en} />;
      case 'tags':
        return (
          <TagsBody
            root={root}
            at={tagCurrent}
            tags={tagSet(loaded)}
            rows={taggedRows(loaded, filter)}
            filter={filter}
            pickFilter={(tag) => setFilter(toggledFilter(filter, tag))}
            newTag={newTag}
            setNewTag={setNewTag}
            addTag={addTag}
            removeTag={(item, tag) => void runChange({ kind: 'tag', at: item, tag, remove: true })}
            open={open}
            busy={busy}
            en={en}
          />
        );
      case 'trash':
        return (
          <TrashBody
            root={root}
            rows={trashRows(loaded)}
            expanded={expanded}
            toggle={(key) => setExpanded(key === expanded ? null : key)}
            restore={(key) => void runChange({ kind: 'restore', root, key })}
            askPurge={askPurge}
            purge={purge}
            confirmPurge={({ keys, revision }) => void runChange({ kind: 'purgeTrash', root, keys, revision })}
            cancelPurge={() => setPurge(null)}
            cancelButton={cancelPurgeButton}
            busy={busy}
            en={en}
          />
        );
      default: {
        const unknown: never = kind;
        throw new Error(`unknown collection ${String(unknown)}`);
      }
    }
  };

  const shownError = typeof error === 'string' ? error : say(en, error);
  return (
    <section
      ref={page}
      className="collection-page"
      data-collection={kind}
      aria-labelledby="collection-title"
      aria-busy={busy}
    >
      <ContextList
        host={contextHost}
        label={title}
        entries={materials ? entries(materials) : []}
        busy={!materials && !error}
        disabled={busy || purge !== null}
        empty={say(en, contextEmpty[kind])}
        en={en}
      />
      <header className="collection-heading">
        <div className="collection-scope">
          <Icon name="folder" size={13} />
          {title}
        </div>
        <h1 id="collection-title" ref={heading} tabIndex={-1}>
          {say(en, headings[kind])}
        </h1>
        {kind === 'trash' && (
          <button
            type="button"
            className="outline-action"
            disabled={busy || purge !== null || !materials || Object.keys(materials.trash).length === 0}
            onClick={() => askPurge()}
          >
            {say(en, texts.emptyTrashAction)}
          </button>
        )}
      </header>
      {shownError && (
        <p className="collection-error" role="alert">
          {shownError}
        </p>
      )}
      {!materials && !error && <p className="collection-empty">{say(en, texts.loading)}</p>}
      {materials && body(materials)}
      <button type="button" className="collection-back" onClick={close}>
        {`‹ ${say(en, texts.back)}`}
      </button>
    </section>
  );
}
