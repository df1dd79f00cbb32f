// A modal dialog with a title and a close button. It is open exactly as
// long as its owner renders it: Escape and a click on the backdrop ask the
// owner to close, and should the engine close the dialog by itself (some
// engines stop honouring a prevented cancel after a few Escapes) it shows
// itself again, so a sheet cannot vanish while its owner still needs it,
// for instance in the middle of an export.
import { useEffect, useLayoutEffect, useRef, type MouseEvent, type ReactNode } from 'react';
import { ToolButton } from './ToolButton';

export interface ModalSheetProps {
  title: string;
  close: () => void;
  en: boolean;
  children?: ReactNode;
  wide?: boolean;
}

function outside(event: MouseEvent<HTMLDialogElement>): boolean {
  const box = event.currentTarget.getBoundingClientRect();
  return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
}

export function ModalSheet({ title, close, en, children, wide = false }: ModalSheetProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const latestClose = useRef(close);
  useLayoutEffect(() => {
    latestClose.current = close;
  });

  useEffect(() => {
    const element = dialog.current;
    if (!element) return undefined;
    let owned = true;
    const show = () => {
      if (!element.open) element.showModal();
      // showModal focuses the first button, the close button: no button
      // should start focused.
      const closeButton = element.querySelector(':scope > header .tool');
      if (closeButton !== null && document.activeElement === closeButton) element.focus({ preventScroll: true });
    };
    const onCancel = (event: Event) => {
      event.preventDefault();
      latestClose.current();
    };
    const onClose = () => {
      if (owned) show();
    };
    show();
    element.addEventListener('cancel', onCancel);
    element.addEventListener('close', onClose);
    return () => {
      owned = false;
      element.removeEventListener('cancel', onCancel);
      element.removeEventListener('close', onClose);
      if (element.open) element.close();
    };
  }, []);

  return (
    <dialog
      ref={dialog}
      className={wide ? 'sheet atlas-sheet' : 'sheet'}
      tabIndex={-1}
      aria-label={title}
      onClick={(event) => {
        // A click on the backdrop lands on the dialog itself, beyond its box;
        // one in its padding lands on it too, within the box.
        if (event.target === event.currentTarget && outside(event)) latestClose.current();
      }}
    >
      <header>
        <h2>{title}</h2>
        <ToolButton icon="close" label={en ? 'Close' : '关闭'} action={close} />
      </header>
      {children}
    </dialog>
  );
}
