import { describe, expect, it } from 'vitest';
import { readingTime } from '../../src/workbench/readingTime';

describe('readingTime', () => {
  it.each([
    { words: 0, zh: '0 分钟', en: '0 min' },
    { words: -5, zh: '0 分钟', en: '0 min' },
    { words: 400, zh: '1 分钟', en: '1 min' },
    { words: 401, zh: '2 分钟', en: '2 min' },
    { words: 24_000, zh: '1 小时', en: '1 h' },
    { words: 24_001, zh: '1 小时 1 分钟', en: '1 h 1 min' },
    { words: 48_400, zh: '2 小时 1 分钟', en: '2 h 1 min' },
  ])('$words words', ({ words, zh, en }) => {
    expect(readingTime(words, false)).toBe(zh);
    expect(readingTime(words, true)).toBe(en);
  });
});
