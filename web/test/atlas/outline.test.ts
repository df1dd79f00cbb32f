import { describe, expect, it } from 'vitest';
import { bookTree, fileTree, flattenTree, makeNode, nodeId, type OutlineNode } from '../../src/atlas/outline';
import { entry, lines, revision, shape } from './fixtures';

describe('nodeId', () => {
  it('is the compact JSON array of its parts', () => {
    expect(nodeId('heading', '卷一/a.md', 2, '“序”', 1)).toBe('["heading","卷一/a.md",2,"“序”",1]');
    expect(nodeId('book', '')).toBe('["book",""]');
  });
});

describe('fileTree', () => {
  it.each([
    [
      'volumes hold chapters, chapters hold the level-2 headings after them',
      [[0, 1, '第一卷 起'], [10, 2, '第一章'], [20, 2, '一'], [30, 2, '第二章'], [40, 1, '第二卷'], [50, 1, '第三章']],
      lines('书', '  第一卷 起', '    第一章', '      一', '    第二章', '  第二卷', '    第三章'),
    ],
    [
      'a level-2 volume still opens a volume and a level-1 chapter sits under it',
      [[0, 1, '前言'], [10, 2, '《长河》·第一部'], [20, 1, '第一章'], [30, 2, '细节']],
      lines('书', '  前言', '  《长河》·第一部', '    第一章', '      细节'),
    ],
    [
      'without a volume a level-2 chapter sits under the level-1 heading, a level-1 chapter under the manuscript',
      [[0, 1, '楔子'], [10, 2, '第1章'], [20, 1, '第２章'], [30, 2, '细节']],
      lines('书', '  楔子', '    第1章', '  第２章', '    细节'),
    ],
    [
      'a plain level-1 heading closes the chapter',
      [[0, 2, '题记'], [5, 1, '第一回'], [10, 2, '小'], [20, 1, '尾声'], [30, 2, '后记']],
      lines('书', '  题记', '  第一回', '    小', '  尾声', '    后记'),
    ],
    [
      'a plain level-1 heading after a volume stays in the volume; the next chapter goes to the volume',
      [[0, 2, '第三部'], [5, 1, '间奏'], [10, 2, '第九节'], [20, 2, '尾注']],
      lines('书', '  第三部', '    间奏', '    第九节', '      尾注'),
    ],
    ['a title that only ends like a chapter is plain', [[0, 1, '序 第一章'], [5, 2, '甲']], lines('书', '  序 第一章', '    甲')],
  ])('%s', (_name, headings, expected) => {
    expect(shape(fileTree(entry('书.md', '书', headings as [number, number, string][])))).toBe(expected);
  });

  it('names the manuscript by its file name when it has no title and points every node at its text', () => {
    const tree = fileTree(entry('卷一/草稿.md', '', [[12, 1, '开端']]));
    expect(tree).toMatchObject({ id: '["file","卷一/草稿.md"]', label: '草稿.md', kind: 'file' });
    expect(tree.source).toEqual({ at: { root: 'r1', rel: '卷一/草稿.md' }, from: 0, revision });
    expect(tree.children[0]!.source).toEqual({ at: { root: 'r1', rel: '卷一/草稿.md' }, from: 12, revision });
  });

  it('gives ids that text above leaves alone and a retitle changes', () => {
    const ids = (headings: [number, number, string][]) =>
      flattenTree(fileTree(entry('a.md', 'A', headings))).map((row) => row.node.id);
    const before = ids([[0, 1, '第一章'], [10, 2, '场景'], [20, 2, '场景']]);
    expect(before).toEqual([
      '["file","a.md"]',
      '["heading","a.md",1,"第一章",1]',
      '["heading","a.md",2,"场景",1]',
      '["heading","a.md",2,"场景",2]',
    ]);
    expect(ids([[40, 1, '第一章'], [75, 2, '场景'], [90, 2, '场景']])).toEqual(before);
    expect(ids([[0, 1, '第一章'], [10, 2, '开场'], [20, 2, '场景']])).toEqual([
      '["file","a.md"]',
      '["heading","a.md",1,"第一章",1]',
      '["heading","a.md",2,"开场",1]',
      '["heading","a.md",2,"场景",1]',
    ]);
  });
});

describe('bookTree', () => {
  const scope = (rel: string) => ({ root: 'r1', rel });

  it('shows a one-manuscript scope as the manuscript, without a first heading that repeats its title', () => {
    const one = entry('长河.md', '长河', [[0, 1, '长河'], [8, 2, '第一章'], [30, 2, '第二章'], [60, 1, '后记']]);
    const root = bookTree([one], 'ignored', scope('长河.md'));
    expect(root).toMatchObject({ id: 'root', kind: 'book', label: '长河' });
    expect(root.source).toEqual({ at: one.at, from: 0, revision });
    expect(shape(root)).toBe(lines('长河', '  第一章', '  第二章', '  后记'));
  });

  it.each([
    ['the heading does not start the text', [[3, 1, '长河'], [8, 2, '第一章']], lines('长河', '  长河', '    第一章')],
    ['the heading differs from the title', [[0, 1, '长河 上'], [8, 2, '第一章']], lines('长河', '  长河 上', '    第一章')],
  ])('keeps the first heading when %s', (_name, headings, expected) => {
    const one = entry('长河.md', '长河', headings as [number, number, string][]);
    expect(shape(bookTree([one], 'x', scope('长河.md')))).toBe(expected);
  });

  it('puts folders where their first manuscript comes', () => {
    const entries = [entry('甲/x.md', 'x'), entry('b.md', 'b'), entry('甲/丙/y.md', 'y'), entry('甲/z.md', 'z')];
    const root = bookTree(entries, '文稿箱', scope(''));
    expect(root).toMatchObject({ id: 'root', kind: 'book', label: '文稿箱' });
    expect(root.source).toBeUndefined();
    expect(shape(root)).toBe(lines('文稿箱', '  甲', '    x', '    丙', '      y', '    z', '  b'));
    expect(flattenTree(root).map((row) => row.node.id).slice(0, 5)).toEqual([
      'root',
      '["dir","","甲"]',
      '["file","甲/x.md"]',
      '["dir","","甲/丙"]',
      '["file","甲/丙/y.md"]',
    ]);
  });

  it('counts folder paths from a folder scope', () => {
    const root = bookTree([entry('甲/x.md', 'x'), entry('甲/丙/y.md', 'y')], '甲', scope('甲'));
    expect(shape(root)).toBe(lines('甲', '  x', '  丙', '    y'));
    expect(root.children[1]!.id).toBe('["dir","甲","丙"]');
  });

  it('answers an empty book for an empty scope', () => {
    expect(bookTree([], '文稿箱', scope(''))).toEqual(makeNode('root', '文稿箱', 'book'));
  });
});

describe('flattenTree', () => {
  it('lists the subtree in pre-order with parents and depths', () => {
    const tree = fileTree(entry('a.md', 'A', [[0, 1, '第一卷'], [5, 2, '第一章'], [9, 1, '第二卷']]));
    expect(flattenTree(tree).map(({ node, parent, depth }) => [node.label, parent, depth])).toEqual([
      ['A', null, 0],
      ['第一卷', '["file","a.md"]', 1],
      ['第一章', '["heading","a.md",1,"第一卷",1]', 2],
      ['第二卷', '["file","a.md"]', 1],
    ]);
  });

  it('walks a chain far deeper than the call stack', () => {
    let node: OutlineNode = makeNode('n0', 'leaf', 'note');
    for (let i = 1; i <= 200_000; i += 1) node = { ...makeNode(`n${i}`, '', 'note'), children: [node] };
    const rows = flattenTree(node);
    expect(rows).toHaveLength(200_001);
    expect(rows.at(-1)).toMatchObject({ depth: 200_000, parent: 'n1' });
  });
});
