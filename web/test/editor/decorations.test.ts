import { commonmarkLanguage, markdown } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState, type Extension } from '@codemirror/state';
import type { DecorationSet } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import type { TypesettingRanges } from '../../src/editor/bands';
import { headingLevelAt } from '../../src/editor/headingLevel';
import { markdownDecorations } from '../../src/editor/markdownDecorations';
import { readingMode } from '../../src/editor/modes';
import { searchHighlight, setSearchHighlight } from '../../src/editor/searchHighlight';
import { titleLine } from '../../src/editor/titleLine';
import { lineStyle } from '../../src/editor/typesettingDecorations';
import { typesettingRanges } from '../../src/editor/typesettingRanges';

interface Setup {
  caret?: number;
  highlight?: string;
  ranges?: TypesettingRanges;
  extensions?: Extension;
  parsed?: boolean;
}

function stateOf(doc: string, setup: Setup = {}): EditorState {
  let state = EditorState.create({
    doc,
    selection: { anchor: setup.caret ?? doc.length },
    extensions: [markdown({ base: commonmarkLanguage }), searchHighlight, typesettingRanges(setup.ranges ?? {}), setup.extensions ?? []],
  });
  if (setup.highlight) state = state.update({ effects: setSearchHighlight.of(setup.highlight) }).state;
  if (setup.parsed !== false) {
    ensureSyntaxTree(state, state.doc.length, 10_000);
    // The state keeps the tree its creation parsed within its small time
    // budget; the next state takes the whole tree the parse has now.
    state = state.update({}).state;
  }
  return state;
}

// Each decoration as text: "from-to class" for marks, "@from class" for
// lines, with an inline style in place of a class.
function listed(set: DecorationSet): string[] {
  const out: string[] = [];
  set.between(0, 1e9, (from, to, deco) => {
    const spec = deco.spec as { class?: string; attributes?: { style?: string } };
    const what = spec.class ?? spec.attributes?.style ?? '?';
    out.push(from === to ? `@${from} ${what}` : `${from}-${to} ${what}`);
  });
  return out;
}

const decorate = (doc: string, setup: Setup = {}) => {
  const state = stateOf(doc, setup);
  return listed(markdownDecorations(state, [{ from: 0, to: state.doc.length }]));
};

describe('markdownDecorations', () => {
  it.each<[string, string, Setup, string[]]>([
    ['search hits never overlap', 'aaaa', { highlight: 'aa' }, ['0-2 md-hit', '2-4 md-hit']],
    ['the search compares exactly', 'Aa aa', { highlight: 'aa' }, ['3-5 md-hit']],
    ['a "#" line in a code fence gets nothing', '```\n# not\n```', { caret: 5 }, ['0-3 md-marker', '10-13 md-marker']],
    ['heading marks hide off the caret line, emphasis is styled', '# Head\nsome *em*', { caret: 10 },
      ['@0 md-heading-one', '0-1 md-marker', '12-16 md-emphasis']],
    ['marks show on the caret line', '## Head\nsome **st**', { caret: 14 },
      ['@0 md-heading-two', '0-2 md-marker', '13-19 md-strong']],
    ['reading mode hides every mark', '###### six **st**', { caret: 8, extensions: readingMode.of(true) },
      ['@0 md-heading-6', '0-6 md-marker', '11-17 md-strong', '11-13 md-marker', '15-17 md-marker']],
    ['a rule off the caret line', 'a\n\n---\n\nb', { caret: 0 }, ['@3 md-rule', '3-6 md-marker']],
    ['a rule on the caret line stays plain', 'a\n\n---\n\nb', { caret: 4 }, []],
    ['a quote is marked and its mark hidden', '> said\n\nx', {}, ['0-6 md-quote', '0-1 md-marker']],
    ['a level-1 title line has no heading style, and its "#" hides off the caret line', '# Title\n\n# Next',
      { caret: 9, extensions: titleLine }, ['0-1 md-marker', '@9 md-heading-one']],
    ['the "#" of the title line shows on the caret line', '# Title\n\n# Next',
      { caret: 3, extensions: titleLine }, ['@9 md-heading-one', '9-10 md-marker']],
    ['emphasis in the title line is styled, its marks hidden', '## A *b* ##\n\nx',
      { extensions: titleLine }, ['0-2 md-marker', '5-8 md-emphasis', '5-6 md-marker', '7-8 md-marker', '9-11 md-marker']],
    ['the title line has no rule either', '---\n\nx', { extensions: titleLine }, []],
    ['bands: a size mark and the line styles in key order', 'ab\ncd\nef', {
      caret: 0,
      ranges: { size: [{ from: 1, to: 4, value: 20 }], leading: [{ from: 3, to: 6, value: 2 }], align: [{ from: 0, to: 6, value: 1 }] },
    }, ['@0 text-align:center', '1-4 font-size:20px', '@3 line-height:2;text-align:center']],
  ])('%s', (_name, doc, setup, expected) => {
    expect(decorate(doc, setup).sort()).toEqual([...expected].sort());
  });

  it('decorates only the visible ranges', () => {
    const state = stateOf('*a*\n\n*b*\n\n*c*', { caret: 4, highlight: 'b' });
    expect(listed(markdownDecorations(state, [{ from: 5, to: 8 }])).sort()).toEqual(
      ['5-6 md-marker', '5-8 md-emphasis', '6-7 md-hit', '7-8 md-marker'].sort(),
    );
  });
});

describe('lineStyle', () => {
  it.each<[string, TypesettingRanges, string | null]>([
    ['every paragraph key in order, numbers in shortest form',
      {
        align: [{ from: 0, to: 9, value: 3 }], indent: [{ from: 0, to: 9, value: 0.5 }], width: [{ from: 0, to: 9, value: 640 }],
        gap: [{ from: 0, to: 9, value: 12 }], leading: [{ from: 0, to: 9, value: 1.85 }],
      },
      'line-height:1.85;padding-bottom:12px;max-width:min(100%,640px);margin-inline:auto;text-indent:0.5em;text-align:justify'],
    ['the first band reaching the line break counts', { leading: [{ from: 0, to: 6, value: 2 }, { from: 6, to: 9, value: 2.5 }] }, 'line-height:2'],
    ['a band ending at the line start does not', { gap: [{ from: 0, to: 5, value: 8 }] }, null],
    ['size is no paragraph key', { size: [{ from: 0, to: 9, value: 20 }] }, null],
  ])('%s', (_name, ranges, expected) => {
    // The line [5, 8] with its break at 8.
    expect(lineStyle(ranges, 5, 8)).toBe(expected);
  });
});

describe('headingLevelAt', () => {
  it.each<[string, string, number, number, Setup]>([
    ['an ATX heading', 'a\n\n### three', 3, 3, {}],
    ['up to three spaces before it', '   ## two', 0, 2, {}],
    ['four spaces make code', '    ## two', 0, 0, {}],
    ['a "#" glued to the text', '#tag', 0, 0, {}],
    ['seven "#" are no heading', '####### x', 0, 0, {}],
    ['a "#" line in a fence', '```\n# no\n```', 4, 0, {}],
    ['the title line', '# Title\n# Next', 0, 0, { extensions: titleLine }],
    ['the line after the title line', '# Title\n# Next', 8, 1, { extensions: titleLine }],
  ])('%s', (_name, doc, lineStart, level, setup) => {
    expect(headingLevelAt(stateOf(doc, setup), lineStart)).toBe(level);
  });

  it('counts the "#" where the parser has not reached yet, and asks the tree once it has', () => {
    const doc = 'text\n'.repeat(100_000) + '```\n## fenced\n```\n';
    const at = doc.indexOf('## fenced');
    const early = stateOf(doc, { parsed: false, caret: 0 });
    expect(headingLevelAt(early, at)).toBe(2);
    const parsed = stateOf(doc, { caret: 0 });
    expect(headingLevelAt(parsed, at)).toBe(0);
  });
});
