import { describe, expect, it } from 'vitest';
import { pageFieldTarget, pageToGo } from '../../src/preview/pageField';

describe('the page field', () => {
  it.each([
    ['7', 6],
    ['007', 6],
    ['7a', 3],
    ['', 3],
    [' 7', 3],
    ['７', 3],
    ['-2', 3],
    ['1.5', 3],
  ])('%j goes to page index %d from page index 3', (text, index) => {
    expect(pageFieldTarget(text, 3)).toBe(index);
  });

  it.each([
    ['a page', 6, true, 6],
    ['a fraction, floored', 2.7, true, 2],
    ['past the end, to the last page', 100, true, 39],
    ['before the start, to the first page', -1, true, 0],
    ['nowhere without a job', 6, false, null],
    ['nowhere for a number that is not finite', Infinity, true, null],
  ])('goes to %s', (_name, index, hasJob, page) => {
    expect(pageToGo(index, 40, hasJob)).toBe(page);
  });
});
