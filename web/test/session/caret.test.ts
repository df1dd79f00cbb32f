import { describe, expect, it } from 'vitest';
import { caretKey, storedCaret } from '../../src/session/caret';

describe('storedCaret', () => {
  it.each<[string, string | null, string, number]>([
    ['an offset inside the text', '3', 'abcdef', 3],
    ['past the end opens at the end', '99', 'abc', 3],
    ['negative opens at the start', '-4', 'abc', 0],
    ['between the halves of a pair opens before the pair', '2', 'a😀b', 1],
    ['just after a pair stays', '3', 'a😀b', 3],
    ['a lone second half is no pair', '1', 'a\udc00b', 1],
    ['a lone second half at the start', '0', '\udc00b', 0],
    ['past the end of a text ending in a pair', '10', 'a😀', 3],
    ['not a number', 'abc', 'abcdef', 0],
    ['a fraction', '1.5', 'abcdef', 0],
    ['beyond the safe integers', '9007199254740993', 'abc', 0],
    ['JSON text is not read as JSON', '"2"', 'abc', 0],
    ['absent', null, 'abc', 0],
    ['empty text', '5', '', 0],
  ])('%s', (_name, stored, text, expected) => {
    expect(storedCaret(stored, text)).toBe(expected);
  });
});

describe('caretKey', () => {
  it('is the prefix and the item key', () => {
    expect(caretKey({ root: 'managed', rel: 'a/b.md' })).toBe('velloma11.caret.["managed","a/b.md"]');
  });
});
