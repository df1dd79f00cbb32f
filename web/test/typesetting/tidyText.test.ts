import { describe, expect, it } from 'vitest';
import type { TidyEdit, TidyMode } from '../../src/typesetting/tidy';
import { tidyText } from '../../src/typesetting/tidyText';

function applied(source: string, edits: TidyEdit[]): string {
  let out = source;
  for (const e of [...edits].reverse()) out = out.slice(0, e.from) + e.insert + out.slice(e.to);
  return out;
}

const tidied = (source: string, mode: TidyMode, start = 1) => applied(source, tidyText(source, mode, start).edits);

describe('tidyText quotes', () => {
  it.each<[string, TidyMode, string, string]>([
    ['four straight double quotes open and close in turn', 'curly', 'a "b" c "d"', 'a “b” c “d”'],
    ['corner brackets for curly quotes', 'corner', '“甲”说‘乙’', '「甲」说『乙』'],
    ['curly quotes for corner brackets', 'curly', '「甲」『乙』', '“甲”‘乙’'],
    ['an apostrophe between letters stays', 'corner', 'don’t ‘x’', 'don’t 『x』'],
    ['a right quote after a letter and before a blank closes', 'corner', '‘plain’ x', '『plain』 x'],
    ['the straight single quote never changes', 'curly', "it's 'x'", "it's 'x'"],
    ['the depth runs across paragraphs', 'curly', '"引文\n\n续"', '“引文\n\n续”'],
    ['a straight quote inside a quotation closes it', 'curly', '"a "b" c"', '“a ”b“ c”'],
    ['a closing quote at depth 0 stays closing', 'corner', '” "x"', '」 「x」'],
    ['a quote in inline code stays', 'curly', 'say `"x"` "y"', 'say `"x"` “y”'],
    ['a quote in a fenced code block stays', 'curly', '```\n"x"\n```\n"y"', '```\n"x"\n```\n“y”'],
    ['a quote in an indented code block stays', 'curly', 'p\n\n    "x"\n\n"y"', 'p\n\n    "x"\n\n“y”'],
    ['a quote in an autolink stays', 'curly', '<http://a.cn/"q"> "y"', '<http://a.cn/"q"> “y”'],
    ['a link title stays', 'curly', '[a](http://a.cn "t") "y"', '[a](http://a.cn "t") “y”'],
    ['a backslash escape stays', 'curly', '\\" "y"', '\\" “y”'],
    ['an HTML tag and an HTML block stay', 'curly', '<b title="t">"y"\n\n<div>\n"z"\n</div>', '<b title="t">“y”\n\n<div>\n"z"\n</div>'],
    ['a comment block stays', 'curly', '<!-- "c" -->\n\n"y"', '<!-- "c" -->\n\n“y”'],
  ])('%s', (_name, mode, source, expected) => {
    expect(tidied(source, mode)).toBe(expected);
  });

  it('makes an edit only where a character changes, and keeps the first as the sample', () => {
    expect(tidyText('“a” "b"', 'curly')).toEqual({
      edits: [
        { from: 4, to: 5, insert: '“' },
        { from: 6, to: 7, insert: '”' },
      ],
      sample: { line: 1, before: '“a” "b"', after: '“a” “b"' },
      nextNumber: 1,
    });
    expect(tidyText('“a”', 'curly')).toEqual({ edits: [], sample: null, nextNumber: 1 });
  });
});

describe('tidyText blank lines', () => {
  it.each([
    ['three blank lines keep the first', 'a\n\n\n\nb', 'a\n\nb'],
    ['blank lines of U+3000, CR, spaces and tabs', 'a\n\u3000\n\r\n \t\nb', 'a\n\u3000\nb'],
    ['the last line, with no break, goes alone', 'a\n\n  ', 'a\n\n'],
    ['a final line break ends the walk', 'a\n\n\n', 'a\n\n'],
    ['blank lines inside a fenced code block stay', '```\n\n\n\n```\n', '```\n\n\n\n```\n'],
    ['a fence between blank lines ends the run', '\n```\n```\n\n\n', '\n```\n```\n\n'],
    ['a single blank line stays', 'a\n\nb\n', 'a\n\nb\n'],
    ['the empty text', '', ''],
  ])('%s', (_name, source, expected) => {
    expect(tidied(source, 'blank')).toBe(expected);
  });

  it('removes each line with its break, and samples the first', () => {
    expect(tidyText('a\n\n\n\nb', 'blank')).toEqual({
      edits: [
        { from: 3, to: 4, insert: '' },
        { from: 4, to: 5, insert: '' },
      ],
      sample: { line: 3, before: '\n', after: '' },
      nextNumber: 1,
    });
  });
});

describe('tidyText renumbering', () => {
  it.each([
    ['三, 5 and 十 become 1, 2 and 3', '## 第三章 起\n## 第5节 承\n# 第十回 合', 1, '## 第1章 起\n## 第2节 承\n# 第3回 合', 4],
    ['from a start, full-width digits too', '## 第１２章\n   #\t第〇章', 10, '## 第10章\n   #\t第11章', 12],
    ['volumes, level 3 and plain chapter lines are not counted', '# 第一卷\n### 第九章\n第九章\n## 第九章', 7, '# 第一卷\n### 第九章\n第九章\n## 第7章', 8],
    ['headings in code are not counted', '```\n## 第九章\n```\n    ## 第九章\n\n## 第九章', 1, '```\n## 第九章\n```\n    ## 第九章\n\n## 第1章', 2],
    ['a heading needs a blank after its marks', '##第九章\n## 第九 章', 1, '##第九章\n## 第九 章', 1],
  ])('%s', (_name, source, start, expected, next) => {
    const result = tidyText(source, 'renumber', start);
    expect(applied(source, result.edits)).toBe(expected);
    expect(result.nextNumber).toBe(next);
  });

  it('counts a heading that already has its number without editing it', () => {
    expect(tidyText('## 第1章 起\n## 第三章 承接上文', 'renumber')).toEqual({
      edits: [{ from: 13, to: 14, insert: '2' }],
      sample: { line: 2, before: '## 第三章 承接上文', after: '## 第2章 承接上文' },
      nextNumber: 3,
    });
  });
});

describe('tidyText samples and starts', () => {
  it.each([
    ['14 characters either side', 'x'.repeat(40) + '"' + 'y'.repeat(40), 'curly', 'x'.repeat(14) + '"' + 'y'.repeat(14), 'x'.repeat(14) + '“' + 'y'.repeat(14)],
    ['characters, not code units', '😀'.repeat(20) + '"' + '𠀀'.repeat(20), 'curly', '😀'.repeat(14) + '"' + '𠀀'.repeat(14), '😀'.repeat(14) + '“' + '𠀀'.repeat(14)],
    ['only the line of the change', 'ab\n"c\nd', 'curly', '"c', '“c'],
    ['at most 30 characters of the range', 'a\n\n' + ' '.repeat(50) + '\nb', 'blank', ' '.repeat(30), ''],
  ] as const)('%s', (_name, source, mode, before, after) => {
    expect(tidyText(source, mode).sample).toMatchObject({ before, after });
  });

  it.each([0, 10000000, 1.5, -1, Number.NaN])('refuses the start %s', (start) => {
    expect(() => tidyText('## 第一章', 'renumber', start)).toThrow('INVALID_START');
    expect(() => tidyText('', 'curly', start)).toThrow('INVALID_START');
  });

  it('takes the starts 1 and 9999999', () => {
    expect(tidyText('## 第一章', 'renumber', 9999999).nextNumber).toBe(10000000);
    expect(tidyText('"', 'corner').nextNumber).toBe(1);
  });
});
