// The bands shown in the text, for one visible range: a "size" band marks
// its characters with a font size; the paragraph keys give each line an
// inline style from the first band that overlaps the line with its line
// break. Numbers are written in their shortest form ("line-height:1.85").

import type { EditorState, Range } from '@codemirror/state';
import { Decoration } from '@codemirror/view';
import { alignmentNames } from '../items';
import { bandsOverlapping, paragraphKeys, type ParagraphKey, type TypesettingRanges } from './bands';

function styleText(key: ParagraphKey, value: number): string | null {
  switch (key) {
    case 'leading':
      return `line-height:${value}`;
    case 'gap':
      return `padding-bottom:${value}px`;
    case 'width':
      return `max-width:min(100%,${value}px);margin-inline:auto`;
    case 'indent':
      return `text-indent:${value}em`;
    case 'align': {
      const name = alignmentNames[value];
      return name === undefined ? null : `text-align:${name}`;
    }
    default: {
      const unknown: never = key;
      throw new Error(`unknown paragraph key ${String(unknown)}`);
    }
  }
}

// The inline style of one line [from, to], or null when no band reaches it.
export function lineStyle(ranges: TypesettingRanges, from: number, to: number): string | null {
  const texts: string[] = [];
  for (const key of paragraphKeys) {
    const band = bandsOverlapping(ranges[key], from, to + 1)[0];
    const text = band && styleText(key, band.value);
    if (text) texts.push(text);
  }
  return texts.length > 0 ? texts.join(';') : null;
}

export function typesettingDecorations(
  state: EditorState,
  ranges: TypesettingRanges,
  a: number,
  b: number,
): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  for (const band of bandsOverlapping(ranges.size, a, b)) {
    const from = Math.max(band.from, a);
    const to = Math.min(band.to, b);
    if (from < to) out.push(Decoration.mark({ attributes: { style: `font-size:${band.value}px` } }).range(from, to));
  }
  const firstLine = state.doc.lineAt(a);
  const lastLine = state.doc.lineAt(b);
  const reached = paragraphKeys.some((key) => bandsOverlapping(ranges[key], firstLine.from, lastLine.to + 1).length > 0);
  if (!reached) return out;
  for (let n = firstLine.number; n <= lastLine.number; n++) {
    const line = state.doc.line(n);
    const style = lineStyle(ranges, line.from, line.to);
    if (style) out.push(Decoration.line({ attributes: { style } }).range(line.from));
  }
  return out;
}
