// A full-pane page that stands in the writing column in place of the
// editor, with a back button. Escape closes it unless something on top
// of it owns the key: an input-method composition, a handler that already
// took it, a modal sheet (its own cancel closes it) or an inline name form.
// Closing is always the caller's: the page only asks.
import { useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { Icon } from './Icon';

export interface WorkspacePageProps {
  title: string;
  en: boolean;
  close: () => void;
  wide?: boolean;
  children?: ReactNode;
}

function escapeBelongsElsewhere(event: KeyboardEvent): boolean {
  return (
    event.isComposing ||
    event.defaultPrevented ||
    document.querySelector('dialog[open]') !== null ||
    document.querySelector('.inline-name') !== null
  );
}

export function WorkspacePage({ title, en, close, wide = false, children }: WorkspacePageProps) {
  const heading = useRef<HTMLHeadingElement>(null);
  const latestClose = useRef(close);
  useLayoutEffect(() => {
    latestClose.current = close;
  });

  useEffect(() => {
    heading.current?.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || escapeBelongsElsewhere(event)) return;
      event.preventDefault();
      latestClose.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <section className={wide ? 'workspace-page sheet atlas-sheet' : 'workspace-page sheet'} aria-label={title}>
      <header>
        <h2 ref={heading} tabIndex={-1}>
          {title}
        </h2>
        <button type="button" className="page-back" onClick={() => close()}>
          <Icon name="caret" size={14} />
          {en ? 'Back to manuscript' : '返回文稿'}
        </button>
      </header>
      {children}
    </section>
  );
}
