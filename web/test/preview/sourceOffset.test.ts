import { describe, expect, it } from 'vitest';
import type { Fragment } from '../../src/preview/pageRows';
import { rowSourceOffset, sourceOffsetAt, type TreeNode } from '../../src/preview/sourceOffset';

// 'a **b** c' at offset 100 is drawn as 'a b c': 'a ' from 100, the bold
// 'b' from 104, ' c' from 107.
const runs: Fragment[] = [
  { start: 0, end: 2, source: 100, bold: false, italic: false },
  { start: 2, end: 3, source: 104, bold: true, italic: false },
  { start: 3, end: 5, source: 107, bold: false, italic: false },
];
const styled = { from: 100, units: 5, runs };

describe('rowSourceOffset', () => {
  it.each([
    ['the row start', 0, false, 100],
    ['the row start as an end', 0, true, 100],
    ['a start on the edge takes the run after it', 2, false, 104],
    ['an end on the edge takes the run before it', 2, true, 102],
    ['a start after the bold run', 3, false, 107],
    ['an end after the bold run', 3, true, 105],
    ['inside a run', 4, false, 108],
    ['the row end as a start', 5, false, 109],
    ['the row end as an end', 5, true, 109],
    ['past the row end, capped', 9, true, 109],
  ])('%s', (_name, at, isEnd, offset) => {
    expect(rowSourceOffset(styled, at, isEnd)).toBe(offset);
  });

  it('counts from the row start without runs', () => {
    expect(rowSourceOffset({ from: 40, units: 6, runs: [] }, 4, false)).toBe(44);
    expect(rowSourceOffset({ from: 40, units: 6, runs: [] }, 8, true)).toBe(46);
  });
});

// A few DOM-like nodes: enough of a tree for the mapping to walk.
class FakeNode implements TreeNode {
  parentNode: FakeNode | null = null;
  constructor(
    readonly nodeType: number,
    readonly nodeValue: string | null,
    readonly childNodes: FakeNode[] = [],
    private readonly attributes: Record<string, string> = {},
  ) {
    for (const child of childNodes) child.parentNode = this;
  }
  getAttribute(name: string): string | null {
    return this.attributes[name] ?? null;
  }
}
const text = (value: string) => new FakeNode(3, value);
const element = (attributes: Record<string, string>, ...children: FakeNode[]) => new FakeNode(1, null, children, attributes);

describe('sourceOffsetAt', () => {
  const bold = text('b');
  const row = element(
    { class: 'paper-line', 'data-from': '100', 'data-units': '5', 'data-runs': JSON.stringify(runs) },
    element({}, text('a ')),
    element({ class: 'strong' }, bold),
    element({}, text(' c')),
  );
  const plain = text('无样式');
  const emptyRow = element({ class: 'paper-line', 'data-from': '300', 'data-units': '0' }, text('\u00a0'));
  const outsideRows = text('页脚');
  const stage = element({}, element({ class: 'word-paper' }, row, element({ class: 'other paper-line', 'data-from': '200', 'data-units': '3' }, plain), emptyRow, outsideRows));
  const elsewhere = element({ class: 'paper-line', 'data-from': '0', 'data-units': '1' }, text('x'));

  it.each([
    ['a text position at a run edge, as a start', bold, 0, false, 104],
    ['the same position as an end', bold, 0, true, 102],
    ['the end of the bold run', bold, 1, true, 105],
    ["a position between the row's children", row, 1, false, 104],
    ['the end of the row', row, 3, true, 109],
    ['a row without runs', plain, 2, false, 202],
    ['an empty row, whose space is not text', emptyRow.childNodes[0]!, 1, true, 300],
  ] as const)('maps %s', (_name, node, offset, isEnd, source) => {
    expect(sourceOffsetAt(stage, node, offset, isEnd)).toBe(source);
  });

  it('answers null outside every row and outside the container', () => {
    expect(sourceOffsetAt(stage, outsideRows, 1, false)).toBeNull();
    expect(sourceOffsetAt(stage, stage, 0, false)).toBeNull();
    expect(sourceOffsetAt(stage, elsewhere.childNodes[0]!, 0, false)).toBeNull();
    expect(sourceOffsetAt(row, bold, 0, false)).toBe(104);
  });
});
