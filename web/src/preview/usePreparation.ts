// The preview's layout job. 100 ms after the preview opens or a layout
// value, the passage settings or the retry counter change, the manuscript is
// saved and the core lays it out under a new random token (`prepare_word`);
// a burst of changes within that time lays it out once. A preparation that
// is replaced, or left when the view goes away, after its request went out
// is released (`release_word`, whose failure does not matter) and its answer
// is dropped.

import { useEffect, useLayoutEffect, useRef } from 'react';
import type { TypesettingRanges } from '../editor/bands';
import { failureText } from '../errors';
import type { ManuscriptSession } from '../session/ManuscriptSession';
import { invokeCommand } from '../transport';
import type { PreparedPages } from './pageRows';

export const preparationDelay = 100;

// What the preview reads of the open manuscript.
export type PreviewManuscript = Pick<ManuscriptSession, 'at' | 'revision' | 'view' | 'typeListeners' | 'flush'>;

// The five values of the page style the layout depends on; the alignment
// only changes how rows are drawn.
export interface LayoutStyle {
  size: number;
  leading: number;
  gap: number;
  width: number;
  indent: number;
}

export interface PreparationEvents {
  // A preparation begins: the view is busy and shows no failure.
  started(): void;
  prepared(pages: PreparedPages, token: string, revision: string): void;
  failed(text: string): void;
}

export function usePreparation(
  session: PreviewManuscript,
  layout: LayoutStyle,
  ranges: TypesettingRanges,
  retry: number,
  events: PreparationEvents,
): void {
  const latest = useRef(events);
  useLayoutEffect(() => {
    latest.current = events;
  });
  const { size, leading, gap, width, indent } = layout;

  useEffect(() => {
    const token = crypto.randomUUID();
    let live = true;
    let sent = false;
    latest.current.started();
    const timer = setTimeout(() => {
      void (async () => {
        try {
          await session.flush();
          if (!live) return;
          const revision = session.revision;
          sent = true;
          const pages = await invokeCommand<PreparedPages>('prepare_word', {
            at: session.at,
            revision,
            token,
            style: { size, leading, gap, width, indent },
          });
          if (live) latest.current.prepared(pages, token, revision);
        } catch (failure) {
          if (live) latest.current.failed(failureText(failure));
        }
      })();
    }, preparationDelay);
    return () => {
      live = false;
      clearTimeout(timer);
      if (sent) invokeCommand('release_word', { token }).catch(() => undefined);
    };
  }, [session, size, leading, gap, width, indent, ranges, retry]);
}
