import { describe, expect, it } from 'vitest';
import {
  deskSize,
  frameBox,
  lastAtOrBefore,
  pageAt,
  pageHeight,
  pageHolding,
  pageTop,
  paperOf,
  requestWindow,
  rowScrollTop,
  targetRow,
} from '../../src/preview/paper';
import type { Geometry, PageLine, PreparedPages } from '../../src/preview/pageRows';

const geometry: Geometry = {
  width: 800,
  height: 1000,
  marginX: 40,
  marginY: 64,
  sizes: [20, 28, 24, 22, 21, 20, 20, 36],
  heights: [37, 50, 44, 41, 39, 37, 37, 48.6],
  gap: 0,
  indent: 0,
};

// `count` pages; in the continuous strip each page holds 872 px of rows but
// the third, which holds 500.
function job(count: number): PreparedPages {
  const flow = [0];
  for (let i = 0; i < count; i += 1) flow.push(flow[i]! + (i === 2 ? 500 : 872));
  return { geometry, starts: Array.from({ length: count }, (_, i) => i * 100), flow };
}

describe('lastAtOrBefore', () => {
  it.each([
    [[0, 10, 20], 15, 1],
    [[0, 10, 20], 20, 2],
    [[0, 10, 20], 99, 2],
    [[0, 10, 10, 20], 10, 2],
    [[5, 10], 0, 0],
    [[], 3, 0],
    [[7], 100, 0],
  ])('in %j, %d is at index %d', (list, value, index) => {
    expect(lastAtOrBefore(list, value)).toBe(index);
  });

  it('finds the page that holds an offset', () => {
    expect(pageHolding([0, 120, 300], 299)).toBe(1);
    expect(pageHolding([0, 120, 300], 300)).toBe(2);
  });
});

describe('page positions', () => {
  const stage = { width: 1000, height: 700 };

  it('place paged pages a pitch apart and continuous ones at their flow', () => {
    const paged = paperOf(job(5), 0.5, 'paged', stage);
    expect([paged.width, paged.height, paged.pitch, paged.count]).toEqual([400, 500, 516, 5]);
    expect([pageTop(paged, 3), pageHeight(paged, 3)]).toEqual([1548, 500]);
    const strip = paperOf(job(5), 0.5, 'continuous', stage);
    expect([0, 1, 2, 3, 5].map((i) => pageTop(strip, i))).toEqual([0, 436, 872, 1122, 1994]);
    expect([pageHeight(strip, 2), pageHeight(strip, 4)]).toEqual([250, 436]);
    expect(frameBox(strip, 3)).toEqual({ top: 1138, width: 400, height: 436 });
  });

  it.each([
    ['paged', 1547, 2],
    ['paged', 1548, 3],
    ['paged', 99_999, 4],
    ['paged', -5, 0],
    ['continuous', 1121, 2],
    ['continuous', 1122, 3],
    ['continuous', 99_999, 4],
  ] as const)('find the %s page at %d', (display, y, page) => {
    expect(pageAt(paperOf(job(5), 0.5, display, stage), y)).toBe(page);
  });

  it('take an A4 page before the first layout', () => {
    const paper = paperOf(null, 'width', 'continuous', { width: 826, height: 600 });
    expect([paper.scale, paper.width, paper.height, paper.count]).toEqual([1, 794, 1123, 1]);
    expect(pageTop(paper, 0)).toBe(0);
  });

  it('size the desk for every page and the last one at the top', () => {
    expect(deskSize(paperOf(job(5), 0.5, 'paged', stage), stage)).toEqual({ width: 1000, height: 2580 + 32 + 168 });
    expect(deskSize(paperOf(job(5), 2, 'paged', stage), stage)).toEqual({ width: 1632, height: 5 * 2016 + 32 });
  });
});

describe('requestWindow', () => {
  // Pages of 1000 px at scale 1: a pitch of 1016.
  const paper = paperOf(job(40), 1, 'paged', { width: 900, height: 1500 });
  it.each([
    ['page 10 with the stage bottom in page 11', 10, 1500, 9, 5],
    ['page 0 with the stage bottom in page 0', 0, 900, 0, 3],
    ['page 39 of 40', 39, 1500, 38, 2],
    ['a stage taller than 16 pages', 5, 40_000, 4, 16],
    ['a current page past the end, capped', 45, 1500, 38, 2],
  ])('%s', (_name, current, stageHeight, first, count) => {
    expect(requestWindow(paper, current, stageHeight)).toEqual({ first, count });
  });

  it('reaches two past the last visible page of the strip', () => {
    const strip = paperOf(job(40), 1, 'continuous', { width: 900, height: 1500 });
    // Page 1 starts at 872; 872 + 1500 lies in page 3, which starts at 2244.
    expect(requestWindow(strip, 1, 1500)).toEqual({ first: 0, count: 6 });
  });
});

describe('jump target', () => {
  const row = (from: number, top: number) => ({ from, top }) as PageLine;
  const rows = [row(100, 64), row(130, 101), row(180, 138)];

  it('is the first row at or after the offset, else the last row', () => {
    expect(targetRow(rows, 120)).toBe(rows[1]);
    expect(targetRow(rows, 130)).toBe(rows[1]);
    expect(targetRow(rows, 999)).toBe(rows[2]);
    expect(targetRow([], 5)).toBeUndefined();
  });

  it('is brought to the top of the stage, the strip without its top margin', () => {
    const stage = { width: 900, height: 700 };
    expect(rowScrollTop(paperOf(job(5), 0.5, 'paged', stage), 2, rows[1]!, 64)).toBe(1032 + 50.5);
    expect(rowScrollTop(paperOf(job(5), 0.5, 'continuous', stage), 2, rows[1]!, 64)).toBe(872 + 18.5);
    expect(rowScrollTop(paperOf(job(5), 0.5, 'continuous', stage), 0, row(0, 10), 64)).toBe(0);
  });
});
