// A read-only view of one trash entry, a page of at most 16 KiB at a time:
// a manuscript's text or a folder's child names, always as text. Pages are
// walked forwards by the offset each reply names and backwards by a stack
// of the offsets seen. Only the reply to the latest request is shown; a
// failure shows one fixed line, never its text.
import { useEffect, useState } from 'react';
import { invokeCommand } from '../transport';
import { say, texts } from './texts';

export interface TrashPreviewProps {
  root: string;
  entry: string;
  en: boolean;
}

interface PreviewPage {
  text: string;
  // The offset of the next page; null on the last.
  next: number | null;
  folder: boolean;
}

export function TrashPreview({ root, entry, en }: TrashPreviewProps) {
  const [offsets, setOffsets] = useState<number[]>([0]);
  const [page, setPage] = useState<PreviewPage | null>(null);
  const [failed, setFailed] = useState(false);
  const offset = offsets[offsets.length - 1] ?? 0;

  useEffect(() => {
    let current = true;
    setPage(null);
    setFailed(false);
    invokeCommand<PreviewPage>('trash_preview', { root, key: entry, offset }).then(
      (reply) => current && setPage(reply),
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
  }, [root, entry, offset]);

  const paged = offsets.length > 1 || (page !== null && page.next !== null);
  return (
    <section className="trash-preview" aria-label={say(en, texts.previewLabel)}>
      {page && (
        <>
          <small>{say(en, page.folder ? texts.folderContents : texts.previewLabel)}</small>
          {page.text === '' ? (
            <p>{say(en, page.folder ? texts.emptyFolder : texts.emptyManuscript)}</p>
          ) : (
            <pre tabIndex={0}>{page.text}</pre>
          )}
        </>
      )}
      {!page && !failed && <p role="status">{say(en, texts.loading)}</p>}
      {failed && <p role="alert">{say(en, texts.unreadable)}</p>}
      {paged && (
        <div className="trash-pages">
          <button type="button" disabled={offsets.length === 1} onClick={() => setOffsets((stack) => (stack.length > 1 ? stack.slice(0, -1) : stack))}>
            {say(en, texts.previousPage)}
          </button>
          <span>{offsets.length}</span>
          <button
            type="button"
            disabled={page?.next === null || page === null}
            onClick={() => {
              const next = page?.next;
              // Pushed once even when pressed twice before the page changed.
              if (typeof next === 'number') setOffsets((stack) => (stack.at(-1) === offset ? [...stack, next] : stack));
            }}
          >
            {say(en, texts.nextPage)}
          </button>
        </div>
      )}
    </section>
  );
}
