import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ModalSheet } from '../../src/components/ModalSheet';

// jsdom has no modal dialogs: showModal opens the dialog and, as the engine
// does, focuses its first button; close closes it and reports "close" later.
beforeEach(() => {
  HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
    this.open = true;
    this.querySelector('button')?.focus();
  };
  HTMLDialogElement.prototype.close = function (this: HTMLDialogElement) {
    this.open = false;
    setTimeout(() => this.dispatchEvent(new Event('close')));
  };
  vi.spyOn(HTMLDialogElement.prototype, 'getBoundingClientRect').mockReturnValue({
    x: 100, y: 100, left: 100, top: 100, right: 610, bottom: 400, width: 510, height: 300, toJSON: () => ({}),
  });
});
afterEach(() => vi.useRealTimers());

function renderSheet(close = vi.fn()) {
  const view = render(
    <ModalSheet title="Export" close={close} en>
      <p>choices</p>
    </ModalSheet>,
  );
  const dialog = document.querySelector('dialog') as HTMLDialogElement;
  return { ...view, dialog, close };
}

describe('ModalSheet', () => {
  it('opens modally with no button focused', () => {
    const { dialog } = renderSheet();
    expect(dialog.open).toBe(true);
    expect([dialog.className, dialog.getAttribute('aria-label'), dialog.tabIndex]).toEqual(['sheet', 'Export', -1]);
    expect(document.activeElement).toBe(dialog);
  });

  it('turns Escape (its cancel) into a request to close, and stays open itself', () => {
    const { dialog, close } = renderSheet();
    const cancel = new Event('cancel', { cancelable: true });
    dialog.dispatchEvent(cancel);
    expect([cancel.defaultPrevented, close.mock.calls.length, dialog.open]).toEqual([true, 1, true]);
  });

  const clicks = [
    { name: 'on the backdrop, beyond the box', x: 50, y: 200, closes: true },
    { name: 'below the box', x: 300, y: 450, closes: true },
    { name: 'in the padding, within the box', x: 105, y: 105, closes: false },
  ];
  it.each(clicks)('a click $name', ({ x, y, closes }) => {
    const { dialog, close } = renderSheet();
    fireEvent.click(dialog, { clientX: x, clientY: y });
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it('ignores clicks on its contents and closes through its close button', () => {
    const { close } = renderSheet();
    fireEvent.click(screen.getByText('choices'), { clientX: 0, clientY: 0 });
    expect(close).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('shows itself again when the engine closes it while its owner renders it, and closes on unmount', async () => {
    vi.useFakeTimers();
    const { dialog, unmount } = renderSheet();
    dialog.close();
    await act(async () => vi.runAllTimers());
    expect(dialog.open).toBe(true);
    unmount();
    await act(async () => vi.runAllTimers());
    expect(dialog.open).toBe(false);
  });
});
