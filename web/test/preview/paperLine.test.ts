import { describe, expect, it } from 'vitest';
import { lineLook, runPieces } from '../../src/preview/paperLine';
import type { Fragment, PageLine } from '../../src/preview/pageRows';
import { a4 } from './fakes';

const geometry = a4;

const line = (parts: Partial<PageLine>): PageLine => ({
  layout: { align: null, height: 35.8, indent: 38.666666666666664, margin: 36.86666666666667 },
  text: '正文',
  from: 12,
  top: 99.8,
  level: 0,
  first: false,
  last: false,
  rule: false,
  runs: [],
  ...parts,
});

describe('lineLook', () => {
  it('carries what the way back reads and places a first row by its indent', () => {
    const look = lineLook(line({ first: true, text: '你好😀' }), geometry, 'paged', 'justify');
    expect(look.attributes).toEqual({
      'data-from': '12',
      'data-units': '4',
      'data-align': 'justify',
      'data-level': '0',
      'data-first': 'true',
      'data-last': 'false',
    });
    expect(look).toMatchObject({ top: 99.8, left: 36.86666666666667 + 38.666666666666664, right: 36.86666666666667, lineHeight: 35.8, justified: true });
  });

  it('moves continuous rows up by the top margin and keeps the runs as JSON', () => {
    const runs: Fragment[] = [{ bold: true, end: 2, italic: false, source: 14, start: 0 }];
    const look = lineLook(line({ runs }), geometry, 'continuous', 'left');
    expect(look.top).toBeCloseTo(35.8, 12);
    expect(look.left).toBe(36.86666666666667);
    expect(look.attributes['data-runs']).toBe('[{"bold":true,"end":2,"italic":false,"source":14,"start":0}]');
  });

  it.each([
    [0, 400, 19.333333333333332],
    [1, 600, 26.666666666666668],
    [6, 600, 19.333333333333332],
    [7, 700, 35.333333333333336],
  ])('draws level %d at weight %d and its size', (level, weight, size) => {
    const look = lineLook(line({ level }), geometry, 'paged', 'left');
    expect([look.fontWeight, look.fontSize]).toEqual([weight, size]);
  });

  it.each([
    ["the row's own alignment first", 'center', 'justify', false, 'center', false],
    ["then the style's", null, 'justify', false, 'justify', true],
    ['then left', null, undefined, false, 'left', false],
    ["a paragraph's last row is not spread", 'justify', 'left', true, 'justify', false],
  ] as const)('aligns by %s', (_name, rowAlign, styleAlign, last, align, justified) => {
    const look = lineLook(line({ layout: { ...line({}).layout, align: rowAlign }, last }), geometry, 'paged', styleAlign);
    expect([look.align, look.attributes['data-align'], look.justified]).toEqual([align, align, justified]);
  });
});

describe('runPieces', () => {
  const runs: Fragment[] = [
    { start: 0, end: 2, source: 100, bold: false, italic: false },
    { start: 2, end: 3, source: 104, bold: true, italic: false, size: 30 },
    { start: 3, end: 5, source: 107, bold: false, italic: true },
  ];
  it('cuts a range by the runs it overlaps', () => {
    expect(runPieces('a b c', runs)).toEqual([
      { text: 'a ', bold: false, italic: false },
      { text: 'b', bold: true, italic: false, size: 30 },
      { text: ' c', bold: false, italic: true },
    ]);
    expect(runPieces('a b c', runs, 1, 4)).toEqual([
      { text: ' ', bold: false, italic: false },
      { text: 'b', bold: true, italic: false, size: 30 },
      { text: ' ', bold: false, italic: true },
    ]);
    expect(runPieces('a b c', runs, 2, 3)).toEqual([{ text: 'b', bold: true, italic: false, size: 30 }]);
  });

  it('gives a row without runs one plain piece', () => {
    expect(runPieces('正文', [], 1, 2)).toEqual([{ text: '文', bold: false, italic: false }]);
  });
});
