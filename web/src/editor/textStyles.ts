// The text-style buttons' transformation: a rule below the selection, bold
// and italic markers put around or taken from each selected line's text, or
// the lines' heading prefix replaced. `applyTextStyle` only describes the
// transaction; the caller dispatches it. It is one undo step of its own.

import { isolateHistory } from '@codemirror/commands';
import {
  EditorSelection,
  type ChangeSpec,
  type EditorState,
  type Line,
  type SelectionRange,
  type TransactionSpec,
} from '@codemirror/state';

export const textStyles = ['body', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'rule', 'bold', 'italic'] as const;
export type TextStyle = (typeof textStyles)[number];

interface Span {
  readonly anchor: number;
  readonly head: number;
}

interface Styled {
  changes: ChangeSpec;
  selection: EditorSelection;
}

// Up to three spaces, one to six "#", then blanks or the line's end.
const headingPrefix = /^ {0,3}#{1,6}(?:[ \t]+|$)/;

function describe(styled: Styled): TransactionSpec {
  return {
    changes: styled.changes,
    selection: styled.selection,
    userEvent: 'input.format',
    annotations: isolateHistory.of('full'),
    scrollIntoView: true,
  };
}

// The lines a range covers; a non-empty range that ends at a line's start
// leaves that line out.
function coveredLines(state: EditorState, lo: number, hi: number): { first: Line; last: Line } {
  const doc = state.doc;
  const first = doc.lineAt(lo);
  const atEnd = doc.lineAt(hi);
  const last = hi > lo && hi === atEnd.from ? doc.lineAt(hi - 1) : atEnd;
  return { first, last };
}

function rule(state: EditorState, last: Line): Styled {
  const doc = state.doc;
  const p = last.to;
  let before = '';
  if (last.length > 0) before = '\n\n';
  else if (last.number > 1 && doc.line(last.number - 1).length > 0) before = '\n';
  let after = '';
  if (p === doc.length) after = '\n\n';
  else if (doc.line(last.number + 1).length > 0) after = '\n';
  const insert = `${before}---${after}`;
  return { changes: { from: p, insert }, selection: EditorSelection.single(p + insert.length) };
}

function starsBefore(text: string, at: number, start: number): number {
  let n = 0;
  while (at - n - 1 >= start && text[at - n - 1] === '*') n++;
  return n;
}

function starsAfter(text: string, at: number, end: number): number {
  let n = 0;
  while (at + n < end && text[at + n] === '*') n++;
  return n;
}

function emphasis(state: EditorState, span: Span, lo: number, hi: number, first: Line, last: Line, bold: boolean): Styled {
  const marker = bold ? '**' : '*';
  const g = marker.length;
  if (lo === hi) {
    return { changes: { from: lo, insert: marker + marker }, selection: EditorSelection.single(lo + g) };
  }
  const changes: ChangeSpec[] = [];
  let y = lo;
  let x = hi;
  for (let n = first.number; n <= last.number; n++) {
    const line = state.doc.line(n);
    const text = line.text;
    // Offsets inside the line from here on.
    const partStart = Math.max(line.from, lo) - line.from;
    const partEnd = Math.min(line.to, hi) - line.from;
    const part = text.slice(partStart, partEnd);
    if (part.trim() === '') continue;
    let w = partStart + (part.length - part.trimStart().length);
    let k = partEnd - (part.length - part.trimEnd().length);
    const q = starsAfter(text, w, k);
    const e = starsBefore(text, k, w);
    const b = starsBefore(text, w, 0);
    const a = starsAfter(text, k, text.length);
    // The selection took the markers in: look at the text between them.
    if (q + e < k - w && q + b > 0 && e + a > 0) {
      w += q;
      k -= e;
    }
    const run = Math.min(starsBefore(text, w, 0), starsAfter(text, k, text.length));
    const styled = bold ? run >= 2 : run % 2 === 1;
    const W = line.from + w;
    const K = line.from + k;
    if (styled) {
      changes.push({ from: W - g, to: W }, { from: K, to: K + g });
    } else {
      changes.push({ from: W, insert: marker }, { from: K, insert: marker });
    }
    const d = styled ? -g : g;
    if (W === lo) y += d;
    x += 2 * d;
    if (K === hi) x -= d;
  }
  const selection = span.anchor <= span.head ? EditorSelection.single(y, x) : EditorSelection.single(x, y);
  return { changes, selection };
}

function heading(state: EditorState, span: Span, first: Line, last: Line, level: number): Styled {
  const prefix = level === 0 ? '' : `${'#'.repeat(level)} `;
  const oneLine = first.number === last.number;
  const specs: ChangeSpec[] = [];
  for (let n = first.number; n <= last.number; n++) {
    const line = state.doc.line(n);
    const current = headingPrefix.exec(line.text)?.[0] ?? '';
    if (current === prefix || (!oneLine && line.length === 0)) continue;
    specs.push({ from: line.from, to: line.from + current.length, insert: prefix });
  }
  const changes = state.changes(specs);
  return {
    changes,
    selection: EditorSelection.single(changes.mapPos(span.anchor, 1), changes.mapPos(span.head, 1)),
  };
}

export function applyTextStyle(
  state: EditorState,
  style: TextStyle,
  range: SelectionRange = state.selection.main,
): TransactionSpec {
  const span: Span = { anchor: range.anchor, head: range.head };
  const lo = Math.min(span.anchor, span.head);
  const hi = Math.max(span.anchor, span.head);
  const { first, last } = coveredLines(state, lo, hi);
  switch (style) {
    case 'rule':
      return describe(rule(state, last));
    case 'bold':
    case 'italic':
      return describe(emphasis(state, span, lo, hi, first, last, style === 'bold'));
    case 'body':
      return describe(heading(state, span, first, last, 0));
    case 'h1':
    case 'h2':
    case 'h3':
    case 'h4':
    case 'h5':
    case 'h6':
      return describe(heading(state, span, first, last, Number(style.slice(1))));
    default: {
      const unknown: never = style;
      throw new Error(`unknown text style ${String(unknown)}`);
    }
  }
}
