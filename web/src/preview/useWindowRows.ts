// The rows of the request window for the live job (`word_pages`). An answer
// for an earlier window or job is dropped; a cancellation (the core already
// replaced the job) is no failure. The rows already loaded stay until the
// next answer, so pages that stay in the window stay drawn.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { failureText } from '../errors';
import { invokeCommand } from '../transport';
import { withAnswer, type LoadedPages } from './loadedPages';
import type { PageLine, PreviewJob } from './pageRows';

const cancelled = 'PREVIEW_CANCELLED';

export interface WindowRowsEvents {
  answered(): void;
  failed(text: string): void;
}

export function useWindowRows(job: PreviewJob | null, first: number, count: number, events: WindowRowsEvents): LoadedPages | null {
  const [loaded, setLoaded] = useState<LoadedPages | null>(null);
  const latest = useRef(events);
  useLayoutEffect(() => {
    latest.current = events;
  });

  useEffect(() => {
    if (!job) return;
    let live = true;
    invokeCommand<PageLine[][]>('word_pages', { token: job.token, first, count }).then(
      (pages) => {
        if (!live) return;
        setLoaded((previous) => withAnswer(previous, { token: job.token, first, pages }));
        latest.current.answered();
      },
      (failure) => {
        const text = failureText(failure);
        if (live && !text.includes(cancelled)) latest.current.failed(text);
      },
    );
    return () => {
      live = false;
    };
  }, [job, first, count]);

  return loaded;
}
