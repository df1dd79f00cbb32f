import { describe, expect, it } from 'vitest';
import { clampWidth, keyedWidth, storedWidth, widthBounds } from '../../src/components/columnWidth';

describe('widthBounds', () => {
  const cases = [
    { name: 'a wide window caps the sidebar at 580', column: 'sidebar', row: 1600, other: 243, min: 150, max: 580 },
    { name: 'the writing column keeps 270 px', column: 'sidebar', row: 1000, other: 250, min: 150, max: 480 },
    { name: 'a narrow window lets the max fall to the min', column: 'sidebar', row: 600, other: 220, min: 150, max: 150 },
    { name: 'the middle column without a sidebar', column: 'middle', row: 800, other: 0, min: 175, max: 530 },
    { name: 'the middle column beside an icon rail', column: 'middle', row: 500, other: 48, min: 175, max: 182 },
    { name: 'fractional widths give whole pixels', column: 'middle', row: 900.6, other: 200.2, min: 175, max: 430 },
  ] as const;
  it.each(cases)('$name', ({ column, row, other, min, max }) => {
    expect(widthBounds(column, row, other)).toEqual({ min, max });
  });
});

describe('clampWidth', () => {
  const bounds = { min: 150, max: 480 };
  it.each([
    [300.4, 300],
    [300.5, 301],
    [90, 150],
    [-20, 150],
    [900, 480],
  ])('%d becomes %d', (width, expected) => {
    expect(clampWidth(width, bounds)).toBe(expected);
  });
});

describe('keyedWidth', () => {
  const bounds = { min: 150, max: 480 };
  it.each([
    ['ArrowLeft', false, 292],
    ['ArrowRight', false, 308],
    ['ArrowLeft', true, 268],
    ['ArrowRight', true, 332],
    ['Home', false, 150],
    ['End', true, 480],
    ['ArrowUp', false, null],
    ['Enter', false, null],
  ] as const)('%s (shift %s) from 300 asks for %s', (key, shift, expected) => {
    expect(keyedWidth(key, shift, 300, bounds)).toBe(expected);
  });
});

describe('storedWidth', () => {
  it.each([
    [320, 320],
    [null, null],
    ['320', null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [undefined, null],
  ])('%s is read as %s', (value, expected) => {
    expect(storedWidth(value)).toBe(expected);
  });
});
