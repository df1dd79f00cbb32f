// The live Markdown styling of the visible text: heading lines, rules,
// quotes and emphasis get their classes, and the Markdown marks are marked
// "md-marker" (which the stylesheet hides) everywhere but on the caret line.
// Search hits and the typesetting bands are laid over the same ranges.
//
// Pure: a function of the editor state and the visible ranges, so the view
// plugin decides only when to call it.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Range } from '@codemirror/state';
import { Decoration, type DecorationSet } from '@codemirror/view';
import type { SyntaxNodeRef } from '@lezer/common';
import { readingMode, titleLineMode } from './modes';
import { searchHighlight } from './searchHighlight';
import { typesettingDecorations } from './typesettingDecorations';
import { TypesettingRanges } from './typesettingRanges';

const headingClasses: Record<string, string> = {
  ATXHeading1: 'md-heading-one',
  ATXHeading2: 'md-heading-two',
  ATXHeading3: 'md-heading-3',
  ATXHeading4: 'md-heading-4',
  ATXHeading5: 'md-heading-5',
  ATXHeading6: 'md-heading-6',
};
const markNames = new Set(['HeaderMark', 'EmphasisMark', 'CodeMark', 'QuoteMark']);

const hit = Decoration.mark({ class: 'md-hit' });
const marker = Decoration.mark({ class: 'md-marker' });
const quote = Decoration.mark({ class: 'md-quote' });
const strong = Decoration.mark({ class: 'md-strong' });
const emphasis = Decoration.mark({ class: 'md-emphasis' });
const rule = Decoration.line({ class: 'md-rule' });
const headingLines = new Map(Object.entries(headingClasses).map(([name, cls]) => [name, Decoration.line({ class: cls })]));

export interface VisibleRange {
  readonly from: number;
  readonly to: number;
}

// Every occurrence of the term in [from, to), compared unit by unit; the
// search goes on after each hit, so hits never overlap.
function searchHits(state: EditorState, term: string, from: number, to: number, out: Range<Decoration>[]) {
  // Hits may start a little before the range and reach a little past it.
  const start = Math.max(0, from - term.length + 1);
  const end = Math.min(state.doc.length, to + term.length - 1);
  const text = state.sliceDoc(start, end);
  for (let at = text.indexOf(term); at >= 0; at = text.indexOf(term, at + term.length)) {
    const hitFrom = start + at;
    const hitTo = hitFrom + term.length;
    if (hitTo > from && hitFrom < to) out.push(hit.range(hitFrom, hitTo));
  }
}

export function markdownDecorations(state: EditorState, visible: readonly VisibleRange[]): DecorationSet {
  const reading = state.facet(readingMode);
  const titleLine = state.facet(titleLineMode);
  const caretLine = reading ? -1 : state.doc.lineAt(state.selection.main.head).number;
  const onCaretLine = (node: SyntaxNodeRef) =>
    state.doc.lineAt(node.from).number <= caretLine && caretLine <= state.doc.lineAt(node.to).number;
  const term = state.field(searchHighlight);
  const ranges = state.field(TypesettingRanges);
  const tree = syntaxTree(state);
  const out: Range<Decoration>[] = [];

  for (const { from, to } of visible) {
    if (term !== '') searchHits(state, term, from, to, out);
    tree.iterate({
      from,
      to,
      enter(node) {
        const name = node.name;
        // The title line has its own decoration, but what lies inside it (its
        // "#", emphasis) is styled and hidden like anywhere else.
        if (titleLine && node.from === 0 && (name in headingClasses || name === 'HorizontalRule')) return undefined;
        const headingLine = headingLines.get(name);
        if (headingLine) {
          out.push(headingLine.range(state.doc.lineAt(node.from).from));
        } else if (name === 'HorizontalRule') {
          if (!onCaretLine(node) && node.to > node.from) {
            out.push(rule.range(state.doc.lineAt(node.from).from), marker.range(node.from, node.to));
          }
        } else if (name === 'Blockquote') {
          const qFrom = Math.max(node.from, from);
          const qTo = Math.min(node.to, to);
          if (qFrom < qTo) out.push(quote.range(qFrom, qTo));
        } else if (name === 'StrongEmphasis' || name === 'Emphasis') {
          if (node.to > node.from) out.push((name === 'StrongEmphasis' ? strong : emphasis).range(node.from, node.to));
        } else if (markNames.has(name)) {
          if (node.to > node.from && !onCaretLine(node)) out.push(marker.range(node.from, node.to));
        }
        return undefined;
      },
    });
    out.push(...typesettingDecorations(state, ranges, from, to));
  }
  return Decoration.set(out, true);
}
