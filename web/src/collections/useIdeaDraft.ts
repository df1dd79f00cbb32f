// The Ideas page's draft: read from storage at mount, written back with
// every change, saved as a new idea or over the idea it edits, and cleared
// when a save of exactly this draft is announced, by this page or by an
// earlier page of the same root whose save finished after it went.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { useNextFrame } from '../components/useNextFrame';
import type { Collection } from './useCollection';
import {
  draftAfterDeletion,
  draftKey,
  draftSnapshot,
  editedIdeaChanged,
  editingDraft,
  emptyDraft,
  newIdeaDraft,
  readDraft,
  removeSavedDraft,
  storeDraft,
  withText,
  type IdeaDraft,
} from './ideaDraft';
import { announceIdeaSaved, ideaSavedDetail, ideaSavedEvent, ideaSavesInFlight, saveFlight } from './ideaSaves';
import type { CollectionKind } from './materials';
import { texts } from './texts';

let instances = 0;

export interface Ideas {
  draft: IdeaDraft;
  compose: RefObject<HTMLTextAreaElement | null>;
  type(text: string): void;
  // Starts editing an idea; from the context list the compose box also
  // takes the focus on the next frame.
  edit(index: number, idea: string, focusBox?: boolean): void;
  cancelEditing(): void;
  canSave: boolean;
  save(): void;
  remove(index: number, idea: string): void;
}

export function useIdeaDraft(root: string, kind: CollectionKind, collection: Collection): Ideas {
  const key = draftKey(root);
  const [draft, setDraft] = useState(() => readDraft(key));
  const [token] = useState(() => ++instances);
  const latest = useRef(draft);
  const compose = useRef<HTMLTextAreaElement | null>(null);
  const nextFrame = useNextFrame();
  const { materials, busy, alive, running, setError, loadMaterials, runChange } = collection;

  const replace = useCallback(
    (next: IdeaDraft) => {
      latest.current = next;
      storeDraft(key, next);
      setDraft(next);
    },
    [key],
  );

  useEffect(() => {
    const onSaved = (event: Event) => {
      const saved = ideaSavedDetail(event);
      if (!saved || saved.key !== key || kind !== 'notes') return;
      if (draftSnapshot(latest.current) === saved.snapshot) {
        // Storage is only cleared while it still holds the saved draft: another
        // page of this root may have stored newer text since.
        latest.current = emptyDraft;
        setDraft(emptyDraft);
        removeSavedDraft(key, saved.snapshot);
      }
      // The saving page reloads after its own change already.
      if (saved.source !== token) loadMaterials().catch((text: string) => setError(text));
    };
    window.addEventListener(ideaSavedEvent, onSaved);
    return () => window.removeEventListener(ideaSavedEvent, onSaved);
  }, [key, kind, token, loadMaterials, setError]);

  const save = () => {
    const current = latest.current;
    if (current.text.trim() === '') return;
    if (editedIdeaChanged(current, materials?.notes)) {
      setError(texts.ideaRefused);
      replace(newIdeaDraft(current.text));
      return;
    }
    const snapshot = draftSnapshot(current);
    const flight = saveFlight(root, snapshot);
    if (running.current || ideaSavesInFlight.has(flight)) return;
    ideaSavesInFlight.add(flight);
    const text = current.text.trim();
    const change =
      current.index === undefined
        ? { kind: 'note' as const, root, text }
        : { kind: 'note' as const, root, index: current.index, text, expected: current.original };
    void runChange(change, undefined, () => {
      removeSavedDraft(key, snapshot);
      announceIdeaSaved({ key, snapshot, source: token });
    }).finally(() => ideaSavesInFlight.delete(flight));
  };

  const edit = (index: number, idea: string, focusBox = false) => {
    replace(editingDraft(index, idea));
    if (!focusBox) return;
    nextFrame(() => {
      compose.current?.focus({ preventScroll: true });
      compose.current?.scrollIntoView({ block: 'nearest' });
    });
  };

  const remove = (index: number, idea: string) => {
    void runChange({ kind: 'note', root, index, expected: idea }, () => {
      if (alive.current) replace(draftAfterDeletion(latest.current, index));
    });
  };

  return {
    draft,
    compose,
    type: (text) => replace(withText(latest.current, text)),
    edit,
    cancelEditing: () => replace(emptyDraft),
    canSave: draft.text.trim() !== '' && !busy,
    save,
    remove,
  };
}
