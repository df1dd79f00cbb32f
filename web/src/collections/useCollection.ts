// The state every collection page shares: the root's materials and their
// loading, the one change that may run at a time, the failure shown, and
// the two confirmations and the expanded trash entry that a reload or a
// change closes.
//
// Loads are matched by tickets: only the reply to the latest load reaches a
// live page. When the page goes (or its root or kind change) one more
// ticket is taken, so a reply still on its way is dropped. A change that is
// running when the page goes still completes natively and its `onDone`
// still runs; nothing else touches the gone page.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { failureText } from '../errors';
import { invokeCommand } from '../transport';
import type { Change } from '../workspace/change';
import { keptExpanded, type CollectionKind, type Materials } from './materials';
import type { PurgeConfirmation } from './purge';
import { changeFailure, type TextPair } from './texts';

export type CollectionChange = Extract<Change, { kind: 'note' | 'tag' | 'restore' | 'purgeTrash' }>;

// Sends a change; rejects with the failure text.
export type SendChange = (change: CollectionChange) => Promise<unknown>;

// A failure text shown unchanged, or one of the page's own messages.
export type Shown = string | TextPair;

export interface Collection {
  materials: Materials | null;
  error: Shown;
  setError(error: Shown): void;
  // A change is running.
  busy: boolean;
  expanded: string | null;
  setExpanded(key: string | null): void;
  purge: PurgeConfirmation | null;
  setPurge(purge: PurgeConfirmation | null): void;
  // The index of the idea whose deletion is being confirmed.
  deleting: number | null;
  setDeleting(index: number | null): void;
  // Whether the page is still shown, and whether a change runs in it; read
  // by work that outlives a render.
  alive: { readonly current: boolean };
  running: { readonly current: boolean };
  // Resolves with the reply; fails with the failure text only while the
  // page is alive and this load is the latest.
  loadMaterials(): Promise<Materials | null>;
  // Runs one change unless one is running: `onDone` at once on success,
  // then (page alive) a reload, both confirmations closed and `after`.
  runChange(change: CollectionChange, after?: () => void, onDone?: () => void): Promise<void>;
}

export function useCollection(root: string, kind: CollectionKind, change: SendChange): Collection {
  const [materials, setMaterials] = useState<Materials | null>(null);
  const [error, setError] = useState<Shown>('');
  const [busy, setBusy] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [purge, setPurge] = useState<PurgeConfirmation | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const tickets = useRef(0);
  const alive = useRef(false);
  const running = useRef(false);
  const latestChange = useRef(change);
  useLayoutEffect(() => {
    latestChange.current = change;
  });

  const loadMaterials = useCallback(async (): Promise<Materials | null> => {
    const ticket = ++tickets.current;
    const current = () => alive.current && ticket === tickets.current;
    let reply: Materials;
    try {
      reply = await invokeCommand<Materials>('materials', { root });
    } catch (failure) {
      if (current()) throw failureText(failure);
      return null;
    }
    if (current()) {
      setMaterials(reply);
      setExpanded((key) => keptExpanded(key, reply));
    }
    return reply;
  }, [root]);

  useEffect(() => {
    alive.current = true;
    // Shown as it came: the error table is not applied to a load.
    loadMaterials().catch((text: string) => setError(text));
    return () => {
      alive.current = false;
      tickets.current += 1;
    };
  }, [loadMaterials, kind]);

  const runChange = useCallback(
    async (next: CollectionChange, after?: () => void, onDone?: () => void) => {
      if (running.current) return;
      running.current = true;
      setBusy(true);
      setError('');
      const closeConfirmations = () => {
        setPurge(null);
        setDeleting(null);
      };
      try {
        try {
          await latestChange.current(next);
        } catch (failure) {
          if (!alive.current) return;
          closeConfirmations();
          setError(changeFailure(failureText(failure)));
          await loadMaterials().catch(() => undefined);
          return;
        }
        onDone?.();
        if (!alive.current) return;
        await loadMaterials().catch((text: string) => setError(text));
        if (!alive.current) return;
        closeConfirmations();
        after?.();
      } finally {
        running.current = false;
        if (alive.current) setBusy(false);
      }
    },
    [loadMaterials],
  );

  return {
    materials,
    error,
    setError,
    busy,
    expanded,
    setExpanded,
    purge,
    setPurge,
    deleting,
    setDeleting,
    alive,
    running,
    loadMaterials,
    runChange,
  };
}
