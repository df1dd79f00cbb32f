import { describe, expect, it } from 'vitest';
import { chapterSelection, chapterTree, type OutlineParagraph } from '../../src/atlas/chapter';
import { fileTree, flattenTree, nodeId } from '../../src/atlas/outline';
import { entry, lines, revision, shape } from './fixtures';

// 第一卷 > 第一章 > 场景, and 第二章 > 尾声 beside 第一章.
const book = entry('书.md', '书', [[0, 1, '第一卷'], [100, 2, '第一章'], [200, 2, '场景'], [300, 2, '第二章'], [400, 2, '尾声']], 1000);
const id = (title: string) => flattenTree(fileTree(book)).find((row) => row.node.label === title)!.node.id;

describe('chapterSelection', () => {
  it.each([
    ['the caret in a volume before its chapters takes the volume', book, 50, undefined, '第一卷', 0, 1000],
    ['the caret under a plain heading takes its chapter', book, 250, undefined, '第一章', 100, 300],
    ['the caret on a chapter line takes that chapter', book, 300, undefined, '第二章', 300, 1000],
    ['the last chapter runs to the end', book, 999, undefined, '第二章', 300, 1000],
    ['"root" is the whole manuscript', book, 250, 'root', '书', 0, 1000],
    ['a chosen heading', book, 0, id('场景'), '场景', 200, 300],
    ['a chosen id that is gone falls back to the caret', book, 120, '["heading","书.md",2,"旧",1]', '第一章', 100, 300],
    ['a caret before every heading takes the whole manuscript', entry('a.md', 'A', [[20, 1, '第一章']], 80), 10, undefined, 'A', 0, 80],
    ['a manuscript without headings is whole', entry('a.md', 'A', [], 42), 30, undefined, 'A', 0, 42],
    ['without chapter titles the last heading counts', entry('a.md', 'A', [[10, 1, '开端'], [50, 1, '发展']], 90), 60, undefined, '发展', 50, 90],
  ])('%s', (_name, file, caret, chosen, label, from, to) => {
    const selection = chapterSelection(file, caret, chosen);
    expect(selection.node.label).toBe(label);
    expect([selection.from, selection.to]).toEqual([from, to]);
  });
});

const para = (from: number, title: string): OutlineParagraph => ({ from, title });
const run = (count: number, start = 0): OutlineParagraph[] =>
  Array.from({ length: count }, (_, i) => para(start + i * 10, `段落${i + 1}`));

describe('chapterTree', () => {
  it('hangs every paragraph under the last heading before it', () => {
    const selection = chapterSelection(book, 150);
    const tree = chapterTree(selection, [para(100, '第一章'), para(110, '他来了'), para(150, '他走了'), para(200, '场景'), para(210, '雨'), para(250, '雨')], false);
    expect(tree).toMatchObject({ id: 'root', kind: 'section', label: '第一章' });
    expect(shape(tree)).toBe(lines('第一章', '  他来了', '  他走了', '  场景', '    雨', '    雨'));
    const rain = tree.children[2]!.children;
    expect(rain.map((node) => node.id)).toEqual([
      nodeId('text', id('第一章'), id('场景'), '雨', 1),
      nodeId('text', id('第一章'), id('场景'), '雨', 2),
    ]);
    expect(tree.children[0]).toMatchObject({ id: nodeId('text', id('第一章'), 'root', '他来了', 1), kind: 'paragraph' });
    expect(rain[1]!.source).toEqual({ at: book.at, from: 250, revision });
  });

  it('copies the headings of a whole manuscript, and puts one whose parent is missing under the root', () => {
    const whole = chapterSelection(book, 0, 'root');
    const tree = chapterTree(whole, [para(0, '第一卷'), para(100, '第一章'), para(120, 'a'), para(300, '第二章'), para(400, '尾声'), para(410, 'b')], true);
    expect(shape(tree)).toBe(lines('书', '  第一卷', '    第一章', '      a', '    第二章', '      尾声', '        b'));
    const partial = chapterTree(chapterSelection(book, 0, id('第一卷')), [para(200, '场景'), para(210, 'c')], false);
    expect(shape(partial)).toBe(lines('第一卷', '  场景', '    c'));
  });

  it('keeps ids when the chapter moves down the manuscript', () => {
    const ids = (shift: number) => {
      const moved = entry('书.md', '书', [[shift, 1, '第一章']], 1000);
      return flattenTree(chapterTree(chapterSelection(moved, shift), [para(shift, '第一章'), para(shift + 5, '甲'), para(shift + 9, '甲')], false)).map((row) => row.node.id);
    };
    expect(ids(400)).toEqual(ids(0));
  });

  it.each([
    [30, false, ['第 1–12 段', '第 13–24 段', '第 25–30 段'], [12, 12, 6]],
    [30, true, ['Paragraphs 1–12', 'Paragraphs 13–24', 'Paragraphs 25–30'], [12, 12, 6]],
    [19, false, ['第 1–12 段', '第 13–19 段'], [12, 7]],
  ])('cuts a run of %i paragraphs into groups of 12 (English %s)', (count, english, labels, sizes) => {
    const tree = chapterTree(chapterSelection(entry('a.md', 'A', [], 999), 0), run(count), english);
    expect(tree.children.map((node) => node.label)).toEqual(labels);
    expect(tree.children.map((node) => node.children.length)).toEqual(sizes);
    const group = tree.children[1]!;
    expect(group).toMatchObject({ kind: 'group', id: nodeId('group', 'root', group.children[0]!.id) });
    expect(group.children[0]!.label).toBe('段落13');
    expect(labels[1]).toContain('\u2013');
  });

  it('leaves a run of 18 as it is and counts runs apart around a heading', () => {
    expect(chapterTree(chapterSelection(entry('a.md', 'A', [], 999), 0), run(18), false).children).toHaveLength(18);
    const file = entry('a.md', 'A', [[500, 2, '插曲']], 999);
    const tree = chapterTree(chapterSelection(file, 0, 'root'), [...run(20), para(500, '插曲'), ...run(25, 510)], false);
    expect(tree.children.map((node) => node.label)).toEqual(['第 1–12 段', '第 13–20 段', '插曲']);
    const interlude = tree.children[2]!;
    expect(interlude.children.map((node) => node.label)).toEqual(['第 1–12 段', '第 13–24 段', '第 25–25 段']);
    expect(interlude.children[0]!.id).toBe(nodeId('group', interlude.id, interlude.children[0]!.children[0]!.id));
  });
});
