import { describe, expect, it } from 'vitest';
import { analyseBlock, countCharacters, countWords } from '../../src/session/analyseBlock';
import { AnalysisDocument } from '../../src/session/AnalysisDocument';

const analyse = (text: string) => new AnalysisDocument(text).result();
const titles = (text: string) => analyse(text).headings.map((h) => [h.level, h.title]);

describe('the word rule', () => {
  it.each([
    ['abc 123', 2],
    ['abc123', 1],
    ['中abc', 2],
    ['a中b', 3],
    ['，。！……——', 0],
    ["don't re-enter", 4],
    ['Привет カタカナ 한국어', 0],
    ['Ünïcödé ½ ٣٤', 3],
    ['〇a', 2],
    ['a〇', 1],
    ['𠀀𠀁', 2],
  ])('%j has %i words', (text, words) => {
    expect(countWords(text)).toBe(words);
  });
});

describe('the character rule', () => {
  it.each([
    ['plain text counts code units, breaks and spaces', 'ab c\n中文\n', 8],
    ['an emoji is one character, and so is each line break', '😀\nab\n', 5],
    ['a ZWJ sequence and a flag are one each', '👨‍👩‍👧🇨🇳', 2],
    ['a combining mark joins its letter', 'e\u0301 ', 2],
    ['conjoining Hangul jamo make one syllable', '\u1100\u1161\u11a8한', 2],
    ['an unpaired surrogate is one character', '\ud800ab', 3],
    ['a mark after a line break stands alone', '\n\u0301', 2],
  ])('%s', (_name, text, characters) => {
    expect(countCharacters(text)).toBe(characters);
  });

  it('counts clusters as one segmentation of the whole block would', () => {
    // Neighbours of every kind that segmentation joins: CR LF, marks, joiners,
    // flags, prepended and spacing characters, conjoining jamo, viramas.
    const alphabet = [
      'a', ' ', '\n', '\r', '中', '，', '한', '\u1100', '\u1161', '\u11a8', '\u0301', '\u200d', '\u200c', '😀', '👨',
      '🇨', '🇳', '\ud800', '\udc00', '©', '\u0600', 'क', '\u094d', 'ष', 'カ', '\u3099', 'ｶ', '\uff9e', 'ก', '\u0e33',
      '\ufe0f', 'é', 'Я', '\u0483', '–', '\u2028', '\t', '\u{1f3fb}',
    ];
    const whole = new Intl.Segmenter('zh', { granularity: 'grapheme' });
    let seed = 7;
    const next = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    for (let round = 0; round < 300; round++) {
      let text = '😀';
      const length = Math.floor(next() * 60);
      for (let i = 0; i < length; i++) text += alphabet[Math.floor(next() * alphabet.length)];
      expect(countCharacters(text), JSON.stringify(text)).toBe([...whole.segment(text)].length);
    }
  });

  it('segments only the blocks that need it', () => {
    const plain = 'a\u200cb\n'.repeat(300);
    const analysis = analyse(plain + '😀');
    // The first block is plain and counts units; the last holds the emoji.
    expect(analysis.characters).toBe(256 * 4 + 44 * 3 + 1);
  });
});

describe('lines, headings and chapter lines', () => {
  it('an empty text has no words, no characters, one line and no headings', () => {
    expect(analyse('')).toEqual({ words: 0, characters: 0, lines: 1, headings: [] });
  });

  it('lists headings with their offset and line', () => {
    expect(analyse('前言\n# 上卷\n\n## 第一节 ##\n正文').headings).toEqual([
      { from: 3, line: 2, level: 1, title: '上卷' },
      { from: 9, line: 4, level: 2, title: '第一节' },
    ]);
    expect(analyse('a\nb\n').lines).toBe(3);
  });

  it.each([
    ['two marks and a space', '## ', [[2, '无题标题']]],
    ['two marks alone', '##', [[2, '无题标题']]],
    ['three marks', '### 小节', []],
    ['no space after the marks', '##标题', []],
    ['indented by three spaces', '   # 题', [[1, '题']]],
    ['indented by four spaces', '    # 题', []],
    ['indented by a tab', '\t# 题', []],
    ['a closing sequence after a blank', '# 标题 ##  ', [[1, '标题']]],
    ['number signs that end a word stay', '# C#', [[1, 'C#']]],
    ['a closing sequence alone', '# #', [[1, '无题标题']]],
    ['a tab before the title', '#\t标题', [[1, '标题']]],
    ['trimmed of U+3000', '# \u3000标题\u3000', [[1, '标题']]],
  ])('a heading line: %s', (_name, text, expected) => {
    expect(titles(text)).toEqual(expected);
  });

  it.each([
    ['chapter twelve alone', '第十二章', [[2, '第十二章']]],
    ['with a title after a blank', '第十二章 归来', [[2, '第十二章 归来']]],
    ['with a full-width colon', '　第１２章：归来　', [[2, '第１２章：归来']]],
    ['a volume', '第十二卷 风起', [[1, '第十二卷 风起']]],
    ['a part and a piece', '第二部·下\n第三篇-终', [[1, '第二部·下'], [1, '第三篇-终']]],
    ['a section and a round', '第3节—雨\n第〇回', [[2, '第3节—雨'], [2, '第〇回']]],
    ['82 characters after the separator', '第一章 ' + '字'.repeat(82), [[2, '第一章 ' + '字'.repeat(82)]]],
    ['83 characters after the separator', '第一章 ' + '字'.repeat(83), []],
    ['82 characters beyond the basic plane', '第一章 ' + '𠀀'.repeat(82), [[2, '第一章 ' + '𠀀'.repeat(82)]]],
    ['a title without a separator', '第十二章归来', []],
    ['no numeral', '第章', []],
    ['four characters of indentation', '    第一章', []],
  ])('a chapter line: %s', (_name, text, expected) => {
    expect(titles(text)).toEqual(expected);
  });
});

describe('fenced code', () => {
  it.each([
    ['a heading inside a tilde fence', '~~~\n# 不是\n~~~\n# 是', [[1, '是']]],
    ['a chapter line inside a backtick fence', '```js\n第一章\n```\n第二章', [[2, '第二章']]],
    ['a backtick line whose rest holds a backtick opens nothing', '```a`b\n# 是', [[1, '是']]],
    ['a tilde line may hold backticks', '~~~a`b\n# 不是', []],
    ['a shorter closing fence does not close', '````\n```\n# 不是\n````\n# 是', [[1, '是']]],
    ['the other character does not close', '```\n~~~\n# 不是', []],
    ['a closing fence with text after it does not close', '```\n``` x\n# 不是', []],
    ['a closing fence with blanks after it closes', '```\n```  \n# 是', [[1, '是']]],
    ['a fence indented by four spaces is none', '    ```\n# 是', [[1, '是']]],
    ['an unclosed fence runs to the end', '```\n# 不是\n\n# 不是', []],
  ])('%s', (_name, text, expected) => {
    expect(titles(text)).toEqual(expected);
  });

  it('a block reports the fence it starts and ends in', () => {
    expect(analyseBlock('# 不是\n```\n~~~~\n', '```')).toMatchObject({ inFence: '```', outFence: '~~~~', headings: [] });
    expect(analyseBlock('```\n# 是\n', '```')).toMatchObject({ outFence: '', headings: [{ from: 4, line: 2, level: 1, title: '是' }] });
  });
});
