import { describe, expect, it } from 'vitest';
import { rowWindow } from '../../src/components/windowing';

describe('rowWindow', () => {
  const cases = [
    { name: 'scrolled to the end of 1,000 rows', count: 1000, offset: 59400, viewport: 600, first: 984, last: 1000 },
    { name: 'at the top of 1,000 rows', count: 1000, offset: 0, viewport: 600, first: 0, last: 23 },
    { name: 'in the middle: six rows above the first visible', count: 1000, offset: 3030, viewport: 600, first: 44, last: 67 },
    { name: 'an empty list', count: 0, offset: 0, viewport: 600, first: 0, last: 0 },
    { name: 'a short list shows all its rows', count: 5, offset: 0, viewport: 450, first: 0, last: 5 },
    { name: 'an offset past the end (overscroll)', count: 10, offset: 9000, viewport: 600, first: 4, last: 10 },
  ];
  it.each(cases)('$name', ({ count, offset, viewport, first, last }) => {
    const window = rowWindow(count, 60, offset, viewport);
    expect([window.first, window.last]).toEqual([first, last]);
    expect(window.before).toBe(first * 60);
    expect(window.before + (window.last - window.first) * 60 + window.after).toBe(count * 60);
  });

  it('keeps the mounted rows bounded by the viewport whatever the length', () => {
    for (const count of [100, 100_000, 10_000_000]) {
      const { first, last } = rowWindow(count, 60, (count / 2) * 60, 600);
      expect(last - first).toBe(23); // the ten visible rows and thirteen more
    }
  });
});
