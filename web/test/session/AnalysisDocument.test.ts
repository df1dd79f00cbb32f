import { describe, expect, it } from 'vitest';
import { AnalysisDocument, splitBlocks } from '../../src/session/AnalysisDocument';
import { editOutOfRange, type TextEdit } from '../../src/session/analysis';

const lines = (n: number, line = 'x') => `${line}\n`.repeat(n);

// The text with the edits applied, offsets taken before any of them.
function edited(text: string, edits: TextEdit[]): string {
  let out = text;
  for (const e of [...edits].reverse()) out = out.slice(0, e.from) + e.text + out.slice(e.to);
  return out;
}

function expectWellFormed(document: AnalysisDocument, text: string): void {
  const ends = document.blockEnds();
  expect(ends.at(-1)).toBe(text.length);
  for (const end of ends.slice(0, -1)) expect(text[end - 1]).toBe('\n');
}

describe('splitBlocks', () => {
  it.each([
    ['the empty text is one empty block', '', ['']],
    ['a short text is one block', 'a\nb', ['a\nb']],
    ['256 line breaks end a block, with no empty block after', lines(256), [lines(256)]],
    ['the 257th line starts the next block', lines(257), [lines(256), 'x\n']],
    ['16,384 units end a block at the next line break', lines(2, 'a'.repeat(8191)) + 'b', [lines(2, 'a'.repeat(8191)), 'b']],
    ['a longer line stays whole', 'a'.repeat(20000) + '\nb\n' + 'c'.repeat(20000), ['a'.repeat(20000) + '\n', 'b\n' + 'c'.repeat(20000)]],
  ])('%s', (_name, text, blocks) => {
    expect(splitBlocks(text)).toEqual(blocks);
  });
});

describe('AnalysisDocument', () => {
  it('a fence typed at the top changes the headings of every later block, and its removal restores them', () => {
    const text = lines(1000, '正文') + '# 尾声\n' + lines(600, '第一章 开始');
    const document = new AnalysisDocument(text);
    const before = document.result();
    expect(before.headings).toHaveLength(601);

    document.apply([{ from: 0, to: 0, text: '```\n' }]);
    expect(document.result()).toEqual(new AnalysisDocument('```\n' + text).result());
    expect(document.result().headings).toEqual([]);

    document.apply([{ from: 0, to: 4, text: '' }]);
    expect(document.result()).toEqual(before);
  });

  it('deleting the line break that ends a block merges it with the next', () => {
    const document = new AnalysisDocument(lines(256) + 'tail');
    expect(document.blockEnds()).toEqual([512, 516]);
    document.apply([{ from: 511, to: 512, text: '' }]);
    expect(document.blockEnds()).toEqual([515]);
    expect(document.result().lines).toBe(256);
  });

  it('an edit on a block boundary belongs to the earlier block', () => {
    const document = new AnalysisDocument(lines(300));
    expect(document.locate(512)).toEqual({ block: 0, offset: 512 });
    expect(document.locate(513)).toEqual({ block: 1, offset: 1 });
    document.apply([{ from: 512, to: 512, text: '# 插入\n' }]);
    expect(document.result().headings).toEqual([{ from: 512, line: 257, level: 1, title: '插入' }]);
  });

  it.each<[string, unknown]>([
    ['past the end', [{ from: 5, to: 5, text: 'x' }]],
    ['ending past the end', [{ from: 0, to: 5, text: '' }]],
    ['negative', [{ from: -1, to: 0, text: '' }]],
    ['reversed', [{ from: 2, to: 1, text: '' }]],
    ['descending', [{ from: 2, to: 2, text: 'a' }, { from: 0, to: 0, text: 'b' }]],
    ['overlapping', [{ from: 0, to: 2, text: 'a' }, { from: 1, to: 3, text: 'b' }]],
    ['not whole numbers', [{ from: 0.5, to: 1, text: '' }]],
    ['without text', [{ from: 0, to: 1 }]],
    ['not a list', undefined],
  ])('refuses edits %s and keeps its text', (_name, edits) => {
    const document = new AnalysisDocument('# a\n');
    expect(() => document.apply(edits as TextEdit[])).toThrow(editOutOfRange);
    expect(document.result()).toEqual(new AnalysisDocument('# a\n').result());
  });

  it('takes edits that end at the end of the text', () => {
    const document = new AnalysisDocument('# a\n');
    document.apply([{ from: 4, to: 4, text: '## b' }]);
    expect(document.result().headings).toHaveLength(2);
  });

  it('applies several edits against the text before them', () => {
    const text = '# a\nb\n## c';
    const edits = [
      { from: 0, to: 1, text: '##' },
      { from: 4, to: 4, text: '第一章\n' },
      { from: 10, to: 10, text: '!' },
    ];
    const document = new AnalysisDocument(text);
    document.apply(edits);
    expect(edited(text, edits)).toBe('## a\n第一章\nb\n## c!');
    expect(document.result()).toEqual(new AnalysisDocument(edited(text, edits)).result());
  });
});

// A small deterministic generator, so a failing case can be replayed.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Pieces whose grapheme clusters stay within a line, so that the counts of
// any cut into blocks add up to those of the whole.
const pieces = [
  '\n', '\n', '\n', '\n', '\n\n', 'hello world ', '中文字', '，', "don't", '123',
  '# 标题 #\n', '## 第二节\n', '### 三\n', '第十二章 归来\n', '第一卷：风起\n', '　第３回\n',
  '```\n', '```js\n', '~~~~\n', '````\n', '``` `x`\n',
  '😀', '👨‍👩‍👧', '🇨🇳', '한국어', '\u1100\u1161\u11a8', 'e\u0301', 'Привет',
];

// Longer than a block may be, so it stays one block of its own.
function longLine(next: () => number): string {
  return 'long line 长行 '.repeat(2600).slice(0, 30000 + Math.floor(next() * 4000));
}

function piece(next: () => number): string {
  if (next() < 0.004) return longLine(next);
  let out = '';
  const count = 1 + Math.floor(next() * 6);
  for (let i = 0; i < count; i++) out += pieces[Math.floor(next() * pieces.length)];
  return out;
}

function textOf(next: () => number, lineCount: number): string {
  let text = '';
  while (text.split('\n').length < lineCount) text += piece(next);
  return text;
}

// Offsets anywhere, and often within two units of a block's end.
function offset(next: () => number, document: AnalysisDocument, length: number): number {
  if (next() < 0.5) return Math.floor(next() * (length + 1));
  const ends = [0, ...document.blockEnds()];
  const end = ends[Math.floor(next() * ends.length)]! + Math.floor(next() * 5) - 2;
  return Math.min(length, Math.max(0, end));
}

// Mostly typing and small deletions; now and then a paste or a deletion of
// hundreds of lines, so blocks are cut, merged and re-cut; the text keeps to
// about twenty thousand units.
function randomEdits(next: () => number, document: AnalysisDocument, text: string): TextEdit[] {
  const starts = Array.from({ length: 1 + Math.floor(next() * 3) }, () => offset(next, document, text.length));
  starts.sort((a, b) => a - b);
  return starts.map((from, i) => {
    const room = (starts[i + 1] ?? text.length) - from;
    const roll = next();
    const span = roll < 0.75 ? 10 : roll < 0.95 ? 400 : 3000;
    const insert = next() * (text.length > 70000 ? 0.9 : 1);
    return {
      from,
      to: from + Math.floor(next() * Math.min(room, span)),
      text: insert < 0.3 ? '' : insert < 0.95 ? piece(next) : textOf(next, 50 + Math.floor(next() * 300)),
    };
  });
}

describe('incremental analysis', () => {
  it.each([1, 2, 3, 4])('equals the analysis of the whole text after random edits (seed %i)', (seed) => {
    const next = random(seed);
    let text = textOf(next, 300) + longLine(next) + textOf(next, 300) + longLine(next);
    const document = new AnalysisDocument(text);
    for (let step = 0; step < 60; step++) {
      const edits = randomEdits(next, document, text);
      document.apply(edits);
      text = edited(text, edits);
      expectWellFormed(document, text);
      expect(document.result(), `seed ${seed} step ${step}`).toEqual(new AnalysisDocument(text).result());
    }
  }, 30_000);
});
