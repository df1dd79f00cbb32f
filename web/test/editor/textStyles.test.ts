import { history, isolateHistory } from '@codemirror/commands';
import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { applyTextStyle, type TextStyle } from '../../src/editor/textStyles';

// The text with the selection drawn in: "[" anchor ... "|" head, or "|"
// alone for a caret.
function parse(marked: string): { doc: string; anchor: number; head: number } {
  const caret = marked.indexOf('|');
  const open = marked.indexOf('[');
  const doc = marked.replace('[', '').replace('|', '');
  if (open < 0) return { doc, anchor: caret, head: caret };
  return open < caret ? { doc, anchor: open, head: caret - 1 } : { doc, anchor: open - 1, head: caret };
}

function draw(state: EditorState): string {
  const { anchor, head } = state.selection.main;
  const doc = state.doc.toString();
  if (anchor === head) return doc.slice(0, head) + '|' + doc.slice(head);
  const marks = [[anchor, '['], [head, '|']] as const;
  const [first, second] = anchor < head ? marks : [marks[1], marks[0]];
  return doc.slice(0, first[0]) + first[1] + doc.slice(first[0], second[0]) + second[1] + doc.slice(second[0]);
}

function apply(marked: string, style: TextStyle): EditorState {
  const { doc, anchor, head } = parse(marked);
  const state = EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions: history() });
  return state.update(applyTextStyle(state, style)).state;
}

describe('applyTextStyle', () => {
  it.each<[string, string, TextStyle, string]>([
    ['a selected word becomes bold and stays selected', 'a [word| b', 'bold', 'a **[word|** b'],
    ['bold again takes the markers away', 'a **[word|** b', 'bold', 'a [word| b'],
    ['a selection that took the markers in', '[**word**|', 'bold', '[word|'],
    ['italic over a run of three takes one away', '***[word|***', 'italic', '**[word|**'],
    ['bold over a run of three takes two away', '***[word|***', 'bold', '*[word|*'],
    ['a backward selection stays backward', 'a |word[ b', 'italic', 'a *|word[* b'],
    ['an empty selection gets both markers around the caret', 'ab|c', 'italic', 'ab*|*c'],
    ['bold over two lines marks each line', 'one [two\nthree| four', 'bold', 'one **[two**\n**three|** four'],
    ['blank space around a line stays outside the markers', '[  word  \n|next', 'bold', '[  **word**  \n|next'],
    ['a level-3 heading becomes level 1', '### Ti|tle', 'h1', '# Ti|tle'],
    ['a "#" glued to a word is no prefix', '#Ti|tle', 'h2', '## #Ti|tle'],
    ['an empty line takes the prefix and the caret goes after it', 'a\n|\nb', 'h2', 'a\n## |\nb'],
    ['h3 over three lines skips the empty middle', '[a\n\nb|', 'h3', '### [a\n\n### b|'],
    ['body removes every prefix', '[## a\n#### b|', 'body', '[a\nb|'],
    ['a rule after a last line that is not empty', 'ab|c', 'rule', 'abc\n\n---\n\n|'],
    ['a rule on an empty line between paragraphs', 'abc\n|\nxyz', 'rule', 'abc\n\n---\n|\nxyz'],
    ['a rule below a selection ending at a line start', '[abc\n|def', 'rule', 'abc\n\n---\n|\ndef'],
  ])('%s', (_name, before, style, after) => {
    expect(draw(apply(before, style))).toBe(after);
  });

  it('is one undo step of its own, with its user event, scrolled into view', () => {
    const state = EditorState.create({ doc: 'word' });
    const spec = applyTextStyle(state, 'bold', EditorSelection.range(0, 4));
    const tr = state.update(spec);
    expect(tr.isUserEvent('input.format')).toBe(true);
    expect(tr.annotation(isolateHistory)).toBe('full');
    expect(tr.scrollIntoView).toBe(true);
    expect(state.doc.toString()).toBe('word');
  });
});
