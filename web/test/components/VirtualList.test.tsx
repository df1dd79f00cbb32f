import { act, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { VirtualList } from '../../src/components/VirtualList';
import { installFakeLayout, resizeAll } from './fakeLayout';

const rows = Array.from({ length: 1000 }, (_, i) => `row ${i}`);

function renderList(items: readonly string[], scrollRef?: React.RefObject<HTMLDivElement | null>) {
  render(
    <VirtualList
      items={items}
      height={60}
      label="Rows"
      className="cards"
      scrollRef={scrollRef}
      row={(item, index) => (
        <div key={item} className="row" data-index={index}>
          {item}
        </div>
      )}
    />,
  );
  const list = screen.getByRole('navigation', { name: 'Rows' });
  const spacers = [...list.children].filter((child) => child.getAttribute('aria-hidden') === 'true') as HTMLElement[];
  const shown = () => [...list.querySelectorAll('.row')].map((row) => Number(row.getAttribute('data-index')));
  return { list, spacers, shown };
}

function setGeometry(list: HTMLElement, clientHeight: number, scrollTop: number) {
  Object.defineProperty(list, 'clientHeight', { configurable: true, value: clientHeight });
  Object.defineProperty(list, 'scrollTop', { configurable: true, value: scrollTop });
}

describe('VirtualList', () => {
  beforeEach(installFakeLayout);

  it('assumes a 450 px viewport until measured, then windows by the measured one and the scroll offset', async () => {
    const { list, spacers, shown } = renderList(rows);
    expect(list.className).toBe('cards virtual-list');
    expect(shown()).toEqual(Array.from({ length: 21 }, (_, i) => i));

    setGeometry(list, 600, 0);
    await act(async () => resizeAll());
    expect(shown()).toEqual(Array.from({ length: 23 }, (_, i) => i));
    expect(spacers.map((s) => s.style.height)).toEqual(['0px', `${977 * 60}px`]);

    setGeometry(list, 600, 59400);
    fireEvent.scroll(list);
    expect(shown()).toEqual(Array.from({ length: 16 }, (_, i) => 984 + i));
    expect(spacers.map((s) => s.style.height)).toEqual([`${984 * 60}px`, '0px']);
  });

  it('renders an empty list as two spacers of no height', () => {
    const { list, spacers, shown } = renderList([]);
    expect(shown()).toEqual([]);
    expect(list.children).toHaveLength(2);
    expect(spacers.map((s) => s.style.height)).toEqual(['0px', '0px']);
  });

  it('hands its container to the caller through scrollRef', () => {
    const ref = createRef<HTMLDivElement>();
    const { list } = renderList(rows, ref);
    expect(ref.current).toBe(list);
  });
});
