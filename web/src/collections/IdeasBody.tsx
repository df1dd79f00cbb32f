// The Ideas page's body: the compose box with its buttons, then one row per
// idea, whose text starts editing it and whose deletion is confirmed in the
// row.
import type { Collection } from './useCollection';
import type { Ideas } from './useIdeaDraft';
import { say, texts } from './texts';

export interface IdeasBodyProps {
  notes: readonly string[];
  ideas: Ideas;
  collection: Collection;
  en: boolean;
}

export function IdeasBody({ notes, ideas, collection, en }: IdeasBodyProps) {
  const { draft } = ideas;
  const { busy, deleting, setDeleting } = collection;
  return (
    <>
      <div className="idea-compose">
        <textarea
          ref={ideas.compose}
          aria-label={say(en, texts.ideaText)}
          placeholder={say(en, texts.ideaPlaceholder)}
          value={draft.text}
          onChange={(event) => ideas.type(event.target.value)}
        />
        <div className="idea-actions">
          {draft.index !== undefined && (
            <button type="button" onClick={ideas.cancelEditing}>
              {say(en, texts.cancelEditing)}
            </button>
          )}
          <button type="button" className="primary" disabled={!ideas.canSave} onClick={ideas.save}>
            {say(en, texts.saveIdea)}
          </button>
        </div>
      </div>
      {notes.length === 0 && <p className="collection-empty">{say(en, texts.noIdeas)}</p>}
      {notes.map((idea, index) => (
        <div key={index} className="collection-row">
          <button type="button" className="idea-text" onClick={() => ideas.edit(index, idea)}>
            {idea}
          </button>
          {deleting === index ? (
            <>
              <button type="button" onClick={() => setDeleting(null)}>
                {say(en, texts.cancel)}
              </button>
              <button type="button" disabled={busy} onClick={() => ideas.remove(index, idea)}>
                {say(en, texts.confirmDelete)}
              </button>
            </>
          ) : (
            <button type="button" className="quiet" onClick={() => setDeleting(index)}>
              {say(en, texts.delete)}
            </button>
          )}
        </div>
      ))}
    </>
  );
}
