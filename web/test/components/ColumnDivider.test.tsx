import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { ColumnDivider } from '../../src/components/ColumnDivider';
import { installFakeLayout, naturalWidth, resizeAll } from './fakeLayout';

// The workbench row: sidebar, its divider, middle column, its divider, writing.
async function renderRow(row: number, sidebar: number, middle: number) {
  naturalWidth.set('workbench', row);
  naturalWidth.set('sidebar', sidebar);
  naturalWidth.set('middle', middle);
  const view = render(
    <main className="workbench">
      <aside id="sidebar" className="sidebar" />
      <ColumnDivider column="sidebar" en />
      <section id="middle" className="middle" />
      <ColumnDivider column="middle" en={false} />
      <section className="writing" />
    </main>,
  );
  const element = (selector: string) => view.container.querySelector(selector) as HTMLElement;
  await act(async () => resizeAll());
  return {
    pane: element('.sidebar'),
    handle: screen.getByRole('separator', { name: 'Sidebar width' }),
    widen: async (width: number) => {
      naturalWidth.set('workbench', width);
      await act(async () => resizeAll());
    },
  };
}

const stored = () => localStorage.getItem('velloma11.sidebarWidth');
const aria = (handle: HTMLElement) =>
  ['aria-valuemin', 'aria-valuemax', 'aria-valuenow'].map((name) => Number(handle.getAttribute(name)));

describe('ColumnDivider', () => {
  beforeEach(installFakeLayout);

  it('is a labelled vertical separator controlling its column', async () => {
    const { handle } = await renderRow(1280, 230, 243);
    expect([handle.className, handle.tabIndex, handle.getAttribute('aria-orientation'), handle.getAttribute('aria-controls')])
      .toEqual(['column-divider', 0, 'vertical', 'sidebar']);
    expect(screen.getByRole('separator', { name: '中栏宽度' }).getAttribute('aria-controls')).toBe('middle');
    expect(aria(handle)).toEqual([150, 580, 230]);
  });

  const layouts = [
    {
      name: 'a narrow window lets the max fall to 150 and holds the sidebar there, unstored',
      saved: null, row: 560, widerRow: null, shown: '150px', max: 150, kept: null,
    },
    {
      name: 'a stored width is applied at mount',
      saved: 320, row: 1000, widerRow: null, shown: '320px', max: 480, kept: '320',
    },
    {
      name: 'a stored width above the max is applied clamped, left stored, and restored by a wider window',
      saved: 500, row: 900, widerRow: 1300, shown: '380px', max: 380, kept: '500',
    },
    {
      name: 'a stored text is no choice: the column keeps its natural width',
      saved: '"wide"', row: 1000, widerRow: null, shown: '', max: 480, kept: '"wide"',
    },
  ];
  it.each(layouts)('$name', async ({ saved, row, widerRow, shown, max, kept }) => {
    if (saved !== null) localStorage.setItem('velloma11.sidebarWidth', String(saved));
    const { pane, handle, widen } = await renderRow(row, 220, 250);
    expect(pane.style.width).toBe(shown);
    expect(aria(handle)[1]).toBe(max);
    expect(stored()).toBe(kept);
    if (widerRow !== null) {
      await widen(widerRow);
      expect(pane.style.width).toBe(`${saved}px`);
      expect(stored()).toBe(kept);
    }
  });

  it('stores a dragged width once, at the end of the drag', async () => {
    const { pane, handle } = await renderRow(1280, 220, 250);
    fireEvent.pointerDown(handle, { button: 0, clientX: 220, pointerId: 3 });
    fireEvent.pointerMove(handle, { clientX: 300.4, pointerId: 3 });
    expect([pane.style.width, stored()]).toEqual(['300px', null]);
    fireEvent.pointerMove(handle, { clientX: 900, pointerId: 3 });
    expect([pane.style.width, stored()]).toEqual(['580px', null]);
    fireEvent.pointerMove(handle, { clientX: 262, pointerId: 3 });
    fireEvent.pointerUp(handle, { clientX: 262, pointerId: 3 });
    expect([pane.style.width, stored()]).toEqual(['262px', '262']);
    fireEvent.pointerMove(handle, { clientX: 400, pointerId: 3 });
    expect(pane.style.width).toBe('262px');
  });

  it('ignores presses of other buttons', async () => {
    const { pane, handle } = await renderRow(1280, 220, 250);
    fireEvent.pointerDown(handle, { button: 2, clientX: 220 });
    fireEvent.pointerMove(handle, { clientX: 300 });
    expect(pane.style.width).toBe('');
  });

  it('steps by keys and stores each step', async () => {
    const { pane, handle } = await renderRow(1000, 220, 250);
    const steps = [
      [{ key: 'ArrowRight' }, '228px'],
      [{ key: 'ArrowRight', shiftKey: true }, '260px'],
      [{ key: 'ArrowLeft' }, '252px'],
      [{ key: 'End' }, '480px'],
      [{ key: 'Home' }, '150px'],
    ] as const;
    for (const [key, width] of steps) {
      fireEvent.keyDown(handle, key);
      expect([pane.style.width, stored()]).toEqual([width, width.replace('px', '')]);
    }
    expect(fireEvent.keyDown(handle, { key: 'ArrowUp' })).toBe(true);
  });

  it('forgets the width on a double-click: null stored, the stylesheet width back', async () => {
    localStorage.setItem('velloma11.sidebarWidth', '300');
    const { pane, handle, widen } = await renderRow(1000, 220, 250);
    expect(pane.style.width).toBe('300px');
    fireEvent.doubleClick(handle);
    expect([pane.style.width, stored(), aria(handle)[2]]).toEqual(['', 'null', 220]);
    await widen(1100);
    expect(pane.style.width).toBe('');
  });
});
