import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { WorkspacePage } from '../../src/components/WorkspacePage';

describe('WorkspacePage', () => {
  it('is a labelled section whose heading takes the focus, with a back button that closes', () => {
    const close = vi.fn();
    render(
      <WorkspacePage title="Settings" en close={close}>
        <p>body</p>
      </WorkspacePage>,
    );
    const page = screen.getByRole('region', { name: 'Settings' });
    expect(page.className).toBe('workspace-page sheet');
    expect(document.activeElement).toBe(screen.getByRole('heading', { level: 2, name: 'Settings' }));
    fireEvent.click(screen.getByRole('button', { name: 'Back to manuscript' }));
    expect(close).toHaveBeenCalledTimes(1);
    expect(page.lastElementChild?.textContent).toBe('body');
  });

  it('marks the wide variant and speaks Chinese by default', () => {
    render(<WorkspacePage title="大纲" en={false} close={() => undefined} wide />);
    expect(screen.getByRole('region', { name: '大纲' }).className).toBe('workspace-page sheet atlas-sheet');
    expect(screen.getByRole('button', { name: '返回文稿' })).toBeTruthy();
  });

  it('closes on Escape with the latest close it was given, and takes the key', () => {
    const first = vi.fn();
    const latest = vi.fn();
    const { rerender } = render(<WorkspacePage title="Keys" en close={first} />);
    rerender(<WorkspacePage title="Keys" en close={latest} />);
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    window.dispatchEvent(event);
    expect([first.mock.calls.length, latest.mock.calls.length, event.defaultPrevented]).toEqual([0, 1, true]);
  });

  const kept = [
    { name: 'during a composition', init: { isComposing: true }, setup: () => undefined },
    { name: 'when a handler already took the key', init: {}, setup: () => undefined, prevented: true },
    {
      name: 'while a modal dialog is open',
      init: {},
      setup: () => document.body.append(Object.assign(document.createElement('dialog'), { open: true })),
    },
    {
      name: 'while an inline name form is on screen',
      init: {},
      setup: () => document.body.append(Object.assign(document.createElement('section'), { className: 'inline-name' })),
    },
  ];
  it.each(kept)('stays open on Escape $name', ({ init, setup, prevented }) => {
    const close = vi.fn();
    render(<WorkspacePage title="Guide" en close={close} />);
    setup();
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init });
    if (prevented) event.preventDefault();
    window.dispatchEvent(event);
    expect(close).not.toHaveBeenCalled();
    document.querySelectorAll('dialog, .inline-name').forEach((element) => element.remove());
  });

  it('stops listening when unmounted', () => {
    const close = vi.fn();
    const { unmount } = render(<WorkspacePage title="Guide" en close={close} />);
    unmount();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(close).not.toHaveBeenCalled();
  });
});
