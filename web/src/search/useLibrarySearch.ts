// The search pane's conversation with the core: a search 180 ms after the
// term, the scope's target or the refresh counter last changed, pages of
// further hits, and jumps to a hit.
//
// Every search, every cleanup and the unmount raise the generation; a reply
// (of a search, a page or a jump) is used only while the generation it was
// asked under is current, so nothing of an older term, scope or refresh is
// ever shown. The open manuscript is saved before every request, so the
// core searches what the writer sees. At most one page is fetched at a time;
// a page whose total differs from the first page's means the text changed
// meanwhile, and the search starts again rather than mix two texts.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Item } from '../items';
import { invokeCommand } from '../transport';
import type { SearchHit } from '../workbench/slots';
import { debounceMs, type SearchResult } from './searchModel';

export interface SearchCalls {
  flush(): Promise<void>;
  mark(term: string): void;
  jump(hit: SearchHit, term: string): Promise<boolean>;
  // The first page of a search arrived.
  shown(): void;
}

export interface LibrarySearch {
  result: SearchResult | null;
  searching: boolean;
  error: string;
  selected: number;
  loadingMore: boolean;
  select(index: number): void;
  refresh(): void;
  more(): void;
  choose(index: number): void;
}

const failureText = (failure: unknown): string => String(failure);

export function useLibrarySearch(target: Item, term: string, calls: SearchCalls): LibrarySearch {
  const [result, setResult] = useState<SearchResult | null>(null);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState('');
  const [selected, setSelected] = useState(-1);
  const [loadingMore, setLoadingMore] = useState(false);
  const [refreshes, setRefreshes] = useState(0);

  const generation = useRef(0);
  const latest = useRef({ calls, term, result, loadingMore: false });
  useLayoutEffect(() => {
    latest.current.calls = calls;
    latest.current.term = term;
  });
  const { root, rel } = target;

  useEffect(() => {
    const asked = ++generation.current;
    const current = () => generation.current === asked;
    latest.current.result = null;
    latest.current.loadingMore = false;
    setResult(null);
    setError('');
    setSelected(-1);
    setLoadingMore(false);
    latest.current.calls.mark('');
    if (term === '') {
      setSearching(false);
      return undefined;
    }
    setSearching(true);
    const timer = setTimeout(() => {
      void (async () => {
        try {
          await latest.current.calls.flush();
          if (!current()) return;
          const reply = await invokeCommand<SearchResult>('find_in_library', { at: { root, rel }, query: term, offset: 0 });
          if (!current()) return;
          latest.current.result = reply;
          setResult(reply);
          latest.current.calls.mark(term);
          latest.current.calls.shown();
        } catch (failure) {
          if (current()) setError(failureText(failure));
        } finally {
          if (current()) setSearching(false);
        }
      })();
    }, debounceMs);
    return () => {
      clearTimeout(timer);
      generation.current++;
    };
  }, [root, rel, term, refreshes]);

  // The highlight belongs to the pane: it goes when the pane goes.
  useEffect(
    () => () => {
      generation.current++;
      latest.current.calls.mark('');
    },
    [],
  );

  const refresh = useCallback(() => setRefreshes((count) => count + 1), []);

  const more = useCallback(() => {
    const loaded = latest.current.result;
    if (!loaded || latest.current.loadingMore || loaded.hits.length >= loaded.total) return;
    const asked = generation.current;
    const current = () => generation.current === asked;
    latest.current.loadingMore = true;
    setLoadingMore(true);
    void (async () => {
      try {
        await latest.current.calls.flush();
        if (!current()) return;
        const reply = await invokeCommand<SearchResult>('find_in_library', {
          at: { root, rel },
          query: latest.current.term,
          offset: loaded.hits.length,
        });
        if (!current()) return;
        if (reply.total !== loaded.total) {
          refresh();
          return;
        }
        const grown = { total: loaded.total, hits: [...loaded.hits, ...reply.hits] };
        latest.current.result = grown;
        setResult(grown);
      } catch (failure) {
        if (current()) setError(failureText(failure));
      } finally {
        if (current()) {
          latest.current.loadingMore = false;
          setLoadingMore(false);
        }
      }
    })();
  }, [root, rel, refresh]);

  const choose = useCallback(
    (index: number) => {
      const hit = latest.current.result?.hits[index];
      if (!hit) return;
      const asked = generation.current;
      const current = () => generation.current === asked;
      setSelected(index);
      latest.current.calls.jump(hit, latest.current.term).then(
        (found) => {
          // The text changed under the hit: its list is stale.
          if (!found && current()) refresh();
        },
        (failure: unknown) => {
          if (current()) setError(failureText(failure));
        },
      );
    },
    [refresh],
  );

  return { result, searching, error, selected, loadingMore, select: setSelected, refresh, more, choose };
}
