import { describe, expect, it } from 'vitest';
import { justifyUnits } from '../../src/preview/justify';

const units = (text: string) => justifyUnits(text).map(({ start, end }) => text.slice(start, end));

describe('justifyUnits', () => {
  it.each([
    ['a comma stays with the character before it', '你好，世界。', ['你', '好，', '世', '界。']],
    ['quotation marks stay inside', '“你好”', ['“你', '好”']],
    ['an opening bracket never ends a unit', 'a（注）b', ['a', '（注）', 'b']],
    ['an English word is one unit, its space with it', 'Hello world', ['Hello ', 'world']],
    ['apostrophes, hyphens and digits belong to the word', "don't stop-now 2024", ["don't ", 'stop-now ', '2024']],
    ['Greek and Cyrillic words stay whole', 'αβγ Привет', ['αβγ ', 'Привет']],
    ['a combining accent stays with its letter', 'cafe\u0301 au', ['cafe\u0301 ', 'au']],
    ['Latin next to Chinese is its own unit', '中文abc123中', ['中', '文', 'abc123', '中']],
    ['a percent sign closes', '涨了100%。', ['涨', '了', '100%。']],
    ['ASCII brackets and ellipsis', '(see) [1]…', ['(see) ', '[1]…']],
    ['runs of white space join', 'a  b', ['a  ', 'b']],
    ['an empty row has no units', '', []],
  ])('%s', (_name, text, expected) => {
    expect(units(text)).toEqual(expected);
  });

  it('keeps a grapheme cluster whole and counts UTF-16 units', () => {
    const family = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}';
    expect(justifyUnits(`好${family}甲`)).toEqual([
      { start: 0, end: 1 },
      { start: 1, end: 9 },
      { start: 9, end: 10 },
    ]);
  });
});
