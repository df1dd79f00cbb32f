import { describe, expect, it } from 'vitest';
import { clampValue, decimalsOf, parseTypedValue, typesettingControls } from '../../src/typesetting/typesettingControls';

describe('typed values', () => {
  it.each<[string, string, number | null]>([
    ['full-width digits', '２０', 20],
    ['a full-width sign', '－３', -3],
    ['blanks around', ' 22 ', 22],
    ['a fraction', '1.85', 1.85],
    ['a fraction alone', '.5', 0.5],
    ['a plus sign', '+7', 7],
    ['letters', 'abc', null],
    ['an exponent', '1e3', null],
    ['a sign alone', '-', null],
    ['a dot alone', '.', null],
    ['a trailing dot', '5.', null],
    ['the empty text', '', null],
    ['two numbers', '1 2', null],
    ['hexadecimal', '0x10', null],
  ])('%s', (_name, typed, expected) => {
    expect(parseTypedValue(typed)).toBe(expected);
  });
});

describe('clamping', () => {
  const leading = typesettingControls.find((control) => control.key === 'leading')!;
  const size = typesettingControls.find((control) => control.key === 'size')!;
  it.each<[string, number, number]>([
    ['above the range', 40, 34],
    ['below the range', 3, 14],
    ['a fraction of a pixel', 20.6, 21],
  ])('font size %s', (_name, value, expected) => {
    expect(clampValue(value, size.min, size.max, decimalsOf(size.unit))).toBe(expected);
  });

  it('keeps two decimals for factors and drops the noise of a step', () => {
    expect(decimalsOf('×')).toBe(2);
    expect(decimalsOf('em')).toBe(2);
    expect(decimalsOf('px')).toBe(0);
    expect(clampValue(1.85 + leading.step, leading.min, leading.max, 2)).toBe(1.9);
    expect(clampValue(2.234, leading.min, leading.max, 2)).toBe(2.23);
  });
});
