// The "DOCX" view of the open manuscript: the core's layout on pages, paged
// or as one continuous strip, with zoom, page navigation and a way back from
// any spot of a page to the same spot of the text.
//
// What it promises:
// - Only the frames of the request window exist (at most 16 pages), and only
//   their rows are fetched; the desk keeps the full height, so the scroll bar
//   is true. Pages already drawn stay while a new window or a new layout
//   loads.
// - No offset of an old layout reaches the editor: selections, double-clicks
//   and the range reader act only while the job was made for the
//   manuscript's current revision.
// - Every request has an owner: a replaced preparation is released, answers
//   for an earlier window or job are dropped, and leaving the view releases
//   the last job.
//
// Threads: the page's script thread.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { TypesettingRanges } from '../editor/typesettingRanges';
import { errorMessage } from '../errors';
import type { WordPreviewProps } from '../workbench/slots';
import { rowsOf } from './loadedPages';
import type { PreviewJob } from './pageRows';
import { pageToGo } from './pageField';
import { clampPage, pageAt, pageHolding, pageTop, paperOf, requestWindow, rowScrollTop, targetRow } from './paper';
import { Desk } from './Desk';
import { selectionIn, selectsInside, type SourceRange } from './previewSelection';
import { rowClass, sourceOffsetAt } from './sourceOffset';
import { usePreparation, type PreviewManuscript } from './usePreparation';
import { useWindowRows } from './useWindowRows';
import { WordControls } from './WordControls';
import {
  readDisplay,
  readZoomSetting,
  stepZoom,
  writeDisplay,
  writeZoomSetting,
  type Display,
  type Size,
  type ZoomSetting,
} from './zoom';

export type WordPreviewViewProps = Omit<WordPreviewProps, 'session'> & { session: PreviewManuscript };

// Where the reader is: a manuscript offset and the page that holds it.
interface ReadingPosition {
  offset: number;
  page: number;
}

export function WordPreview({ session, target, rangeReader, style, editAt, en }: WordPreviewViewProps) {
  const pick = (zh: string, english: string) => (en ? english : zh);
  const [stage, setStage] = useState<Size>({ width: 1, height: 1 });
  const [job, setJob] = useState<PreviewJob | null>(null);
  const [page, setPage] = useState(0);
  const [pageField, setPageField] = useState('1');
  const [busy, setBusy] = useState(true);
  const [error, setError] = useState('');
  const [retry, setRetry] = useState(0);
  const [zoom, setZoomSetting] = useState<ZoomSetting>(readZoomSetting);
  const [display, setDisplaySetting] = useState<Display>(readDisplay);
  const [ranges, setRanges] = useState(() => session.view.state.field(TypesettingRanges));

  const stageRef = useRef<HTMLDivElement>(null);
  const reading = useRef<ReadingPosition>({ offset: session.view.state.selection.main.head, page: 0 });
  // The last selection mapped from the pages, or the caret a click beside
  // the rows kept.
  const remembered = useRef<SourceRange | null>(null);
  const handledTarget = useRef<WordPreviewProps['target']>(null);

  const paper = useMemo(() => paperOf(job, zoom, display, stage), [job, zoom, display, stage]);
  const current = clampPage(paper, page);
  const request = job ? requestWindow(paper, current, stage.height) : null;
  const loaded = useWindowRows(job, request?.first ?? 0, request?.count ?? 0, {
    answered: () => setBusy(false),
    failed(text) {
      setError(text);
      setBusy(false);
    },
  });
  const ready = job !== null && loaded?.token === job.token;

  // What handlers and the range reader read: the values of the last render.
  const latest = useRef({ paper, current, job, ready, busy, error });
  useLayoutEffect(() => {
    latest.current = { paper, current, job, ready, busy, error };
  });

  useEffect(() => {
    const listener = () => setRanges(session.view.state.field(TypesettingRanges));
    session.typeListeners.add(listener);
    return () => void session.typeListeners.delete(listener);
  }, [session]);

  usePreparation(session, style, ranges, retry, {
    started() {
      setBusy(true);
      setError('');
    },
    prepared(pages, token, revision) {
      const at = pageHolding(pages.starts, reading.current.offset);
      reading.current = { offset: reading.current.offset, page: at };
      setPage(at);
      setJob({ ...pages, token, revision });
    },
    failed(text) {
      setError(text);
      setBusy(false);
    },
  });

  useLayoutEffect(() => {
    const element = stageRef.current;
    if (!element) return;
    const measure = () =>
      setStage((previous) =>
        previous.width === element.clientWidth && previous.height === element.clientHeight
          ? previous
          : { width: element.clientWidth, height: element.clientHeight },
      );
    // The first frame after the view opens can be late; the stage's size is
    // known now.
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // A new job, another pitch or display: the reader's page comes to the top.
  useLayoutEffect(() => {
    const element = stageRef.current;
    if (element && job) element.scrollTop = pageTop(paper, reading.current.page);
  }, [job, paper.pitch, display]);

  useEffect(() => setPageField(String(current + 1)), [current]);

  useEffect(() => {
    remembered.current = null;
  }, [job, ready, busy, error, current, session]);

  const goToPage = useCallback((index: number) => {
    const { paper: now, current: at, job: made } = latest.current;
    const to = pageToGo(index, now.count, made !== null);
    if (to === null || !made) {
      setPageField(String(at + 1));
      return;
    }
    reading.current = { offset: made.starts[to] ?? 0, page: to };
    setPageField(String(to + 1));
    setPage(to);
    if (stageRef.current) stageRef.current.scrollTop = pageTop(now, to);
  }, []);

  // Whether layout offsets may reach the editor now.
  const sameRevision = useCallback(() => latest.current.job?.revision === session.revision, [session]);

  const mapSelection = useCallback(() => {
    const element = stageRef.current;
    if (!element) return;
    const range = selectionIn(element, element.ownerDocument.getSelection());
    const { ready: shown, busy: working } = latest.current;
    if (!range || !shown || working || !sameRevision()) return;
    remembered.current = range;
    const main = session.view.state.selection.main;
    if (main.anchor !== range.anchor || main.head !== range.head) session.view.dispatch({ selection: range });
  }, [session, sameRevision]);

  useEffect(() => {
    document.addEventListener('selectionchange', mapSelection);
    return () => document.removeEventListener('selectionchange', mapSelection);
  }, [mapSelection]);

  const readRange = useCallback((): SourceRange | null => {
    const { ready: shown, busy: working, error: failed, job: made, current: at } = latest.current;
    if (!shown || working || failed || !made || !sameRevision()) return null;
    mapSelection();
    if (remembered.current) return remembered.current;
    const main = session.view.state.selection.main;
    if (pageHolding(made.starts, main.head) === at) return { anchor: main.anchor, head: main.head };
    const start = made.starts[at] ?? 0;
    return { anchor: start, head: start };
  }, [session, sameRevision, mapSelection]);

  useEffect(() => {
    rangeReader.current = readRange;
    return () => {
      if (rangeReader.current === readRange) rangeReader.current = null;
    };
  }, [rangeReader, readRange]);

  const editHere = useCallback(() => {
    const range = readRange();
    if (range) editAt(range.anchor);
  }, [readRange, editAt]);

  // A jump from the details panel: its page first, then, once that page's
  // rows are in, its row at the top of the stage.
  useEffect(() => {
    if (!target || target === handledTarget.current || !ready || !job) return;
    const holding = pageHolding(job.starts, target.from);
    if (holding !== current) {
      goToPage(holding);
      return;
    }
    const rows = rowsOf(loaded, holding);
    if (!rows) return;
    const row = targetRow(rows, target.from);
    if (row) {
      if (stageRef.current) stageRef.current.scrollTop = rowScrollTop(paper, holding, row, job.geometry.marginY);
      remembered.current = { anchor: row.from, head: row.from };
    }
    handledTarget.current = target;
  }, [target, ready, job, current, loaded, paper, goToPage]);

  const onScroll = () => {
    const element = stageRef.current;
    const { paper: now, current: at, job: made } = latest.current;
    if (!element || !made) return;
    const shown = pageAt(now, element.scrollTop + 1);
    if (shown === at) return;
    reading.current = { offset: made.starts[shown] ?? 0, page: shown };
    setPage(shown);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter') {
      editHere();
    } else if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      event.preventDefault();
      goToPage(latest.current.current + (event.key === 'ArrowRight' ? 1 : -1));
    }
  };

  // A release beside the rows, with nothing selected on the pages, keeps the
  // editor's caret.
  const onPointerUp = (event: MouseEvent<HTMLDivElement>) => {
    const element = stageRef.current;
    if (!element || (event.target as Element).closest?.(`.${rowClass}`)) return;
    if (selectsInside(element, element.ownerDocument.getSelection())) return;
    const head = session.view.state.selection.main.head;
    remembered.current = { anchor: head, head };
    if (!session.view.state.selection.main.empty) session.view.dispatch({ selection: { anchor: head } });
  };

  const onDoubleClick = (event: MouseEvent<HTMLDivElement>) => {
    const row = (event.target as Element).closest?.(`.${rowClass}`);
    if (!row || !sameRevision()) return;
    const selection = row.ownerDocument.getSelection();
    const anchor = selection?.anchorNode;
    const mapped = anchor && row.contains(anchor) ? sourceOffsetAt(row, anchor, selection.anchorOffset, false) : null;
    editAt(mapped ?? Number(row.getAttribute('data-from')));
  };

  const setZoom = (setting: ZoomSetting) => {
    setZoomSetting(setting);
    writeZoomSetting(setting);
  };
  const setDisplay = (next: Display) => {
    setDisplaySetting(next);
    writeDisplay(next);
  };

  const stageContent = () => {
    if (error) {
      return (
        <div className="word-message" role="alert">
          {pick('预览读取失败。', 'Could not load the preview.')} {errorMessage(error, en)}{' '}
          <button type="button" onClick={() => setRetry((n) => n + 1)}>
            {pick('重试', 'Retry')}
          </button>
        </div>
      );
    }
    if (job && request) {
      return (
        <Desk
          job={job}
          paper={paper}
          stage={stage}
          first={request.first}
          count={request.count}
          loaded={ready ? loaded : null}
          align={style.align}
          en={en}
        />
      );
    }
    return (
      <div className="word-message" role="status">
        {pick('正在排版…', 'Laying out pages…')}
      </div>
    );
  };

  return (
    <section
      className="word-preview"
      data-ready={String(ready && !busy)}
      data-display={display}
      aria-busy={busy}
      aria-label={pick('DOCX 预览', 'DOCX preview')}
    >
      <div
        ref={stageRef}
        className="word-stage"
        tabIndex={0}
        aria-label={pick('预览纸张', 'Preview paper')}
        onScroll={onScroll}
        onKeyDown={onKeyDown}
        onPointerUp={onPointerUp}
        onDoubleClick={onDoubleClick}
      >
        {stageContent()}
      </div>
      <WordControls
        en={en}
        display={display}
        setDisplay={setDisplay}
        ready={ready}
        error={error !== ''}
        page={current}
        count={paper.count}
        pageField={pageField}
        setPageField={setPageField}
        goToPage={goToPage}
        editHere={editHere}
        scale={paper.scale}
        zoom={zoom}
        setZoom={setZoom}
        stepZoom={(direction) => setZoom(stepZoom(paper.scale, direction))}
      />
    </section>
  );
}
