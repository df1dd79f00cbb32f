import { describe, expect, it } from 'vitest';
import {
  chapterEntry,
  chapterRowText,
  outlineRows,
  rootLabel,
  rowIndent,
  scopeOptions,
  shownRows,
  summaryText,
} from '../../src/atlas/atlasView';
import { bookTree, fileTree, flattenTree } from '../../src/atlas/outline';
import type { Root, Workspace } from '../../src/workspace/workspace';
import { entry } from './fixtures';

function root(id: string, path: string, nodes: [string, boolean][], extra: Partial<Root> = {}): Root {
  return {
    id,
    path,
    managed: false,
    peer: false,
    online: true,
    warning: null,
    nodes: nodes.map(([rel, folder]) => ({ rel, title: '', folder })),
    ...extra,
  };
}

const tree: Workspace = {
  roots: [
    root('managed', '/home/w/Documents/Velloma/文稿箱', [['book', true], ['book/a.md', false], ['book/part', true]], { managed: true }),
    root('r2', '/mnt/novels/Long River', [['x.md', false]], { online: false }),
    root('r3', '/srv/Sea', [['vol', true]]),
  ],
};

describe('scopeOptions', () => {
  it('lists online roots with their folders, then the open manuscript', () => {
    const options = scopeOptions(tree, { root: 'managed', rel: 'book/a.md' }, false);
    expect(options.map((option) => [option.key, option.label])).toEqual([
      ['["managed",""]', '文稿箱'],
      ['["managed","book"]', '文稿箱 / book'],
      ['["managed","book/part"]', '文稿箱 / book/part'],
      ['["r3",""]', 'Sea'],
      ['["r3","vol"]', 'Sea / vol'],
      ['["managed","book/a.md"]', '当前文稿 · a.md'],
    ]);
  });

  it('leaves out a manuscript open in an offline root, and names the library in English', () => {
    const options = scopeOptions(tree, { root: 'r2', rel: 'x.md' }, true);
    expect(options.map((option) => option.label)).toEqual(['Library', 'Library / book', 'Library / book/part', 'Sea', 'Sea / vol']);
  });
});

describe('rootLabel', () => {
  it.each([
    ['a folder by its last segment', { root: 'managed', rel: 'book/part' }, false, 'part'],
    ['the managed root', { root: 'managed', rel: '' }, true, 'Library'],
    ['another root by its folder', { root: 'r3', rel: '' }, false, 'Sea'],
  ])('%s', (_name, scope, en, label) => {
    expect(rootLabel(scope, tree, en)).toBe(label);
  });
});

describe('outline rows', () => {
  const entries = [
    entry('book/a.md', 'A', [[0, 1, '第一章 Dawn'], [40, 2, 'Harbour']]),
    entry('book/b.md', 'B', [[0, 1, '第二章 DUSK']]),
    entry('c.md', 'C'),
  ];
  const book = bookTree(entries, '文稿箱', { root: 'r1', rel: '' });
  const { rows, rootListed } = outlineRows(book);
  const labels = (list: readonly { node: { label: string } }[]) => list.map((row) => row.node.label);

  it('leave out the book row unless the scope is one manuscript', () => {
    expect(rootListed).toBe(false);
    expect(labels(rows)).toEqual(['book', 'A', '第一章 Dawn', 'Harbour', 'B', '第二章 DUSK', 'C']);
    const one = outlineRows(bookTree([entries[0]!], 'a.md', { root: 'r1', rel: 'book/a.md' }));
    expect(one.rootListed).toBe(true);
    expect(labels(one.rows)).toEqual(['A', '第一章 Dawn', 'Harbour']);
  });

  it.each([
    ['no filter keeps every row', null, '', ['book', 'A', '第一章 Dawn', 'Harbour', 'B', '第二章 DUSK', 'C']],
    ['a manuscript keeps its own rows; folders drop out', { root: 'r1', rel: 'book/a.md' }, '', ['A', '第一章 Dawn', 'Harbour']],
    ['a text matches in lower case, trimmed', null, '  dusk ', ['第二章 DUSK']],
    ['both together', { root: 'r1', rel: 'book/a.md' }, 'HAR', ['Harbour']],
  ] as const)('%s', (_name, file, filter, expected) => {
    expect(labels(shownRows(rows, file, filter))).toEqual(expected);
  });

  it.each([
    [0, false, 5],
    [1, false, 5],
    [2, false, 19],
    [7, false, 75],
    [0, true, 5],
    [1, true, 19],
    [9, true, 75],
  ])('indents depth %i (book row listed: %s) by %i px', (depth, listed, px) => {
    expect(rowIndent(depth, listed)).toBe(px);
  });
});

describe('summaryText', () => {
  it('counts manuscripts and groups the words', () => {
    const entries = [{ ...entry('a.md', 'A'), words: 1200 }, { ...entry('b.md', 'B'), words: 34 }];
    expect(summaryText(entries, false)).toBe('2 篇文稿 · 1,234 字');
    expect(summaryText(entries, true)).toBe('2 manuscripts · 1,234 words');
  });
});

describe('chapterEntry', () => {
  const entries = [entry('a.md', 'A'), entry('b.md', 'B'), entry('c.md', 'C')];
  it.each([
    ['the chosen manuscript', { at: { root: 'r1', rel: 'c.md' } }, { root: 'r1', rel: 'b.md' }, 'c.md'],
    ['else the open one', { at: { root: 'r1', rel: 'gone.md' } }, { root: 'r1', rel: 'b.md' }, 'b.md'],
    ['else the first', null, null, 'a.md'],
  ])('%s', (_name, choice, doc, rel) => {
    expect(chapterEntry(entries, choice, doc)?.at.rel).toBe(rel);
  });
});

describe('chapterRowText', () => {
  it('names the manuscript row the whole manuscript and indents by up to three spaces', () => {
    const rows = flattenTree(
      fileTree(entry('a.md', 'A', [[0, 1, '第一卷'], [5, 2, '第一章'], [9, 2, '场景']])),
    );
    expect(rows.map((row) => chapterRowText(row, true))).toEqual([
      'Entire manuscript',
      '\u3000第一卷',
      '\u3000\u3000第一章',
      '\u3000\u3000\u3000场景',
    ]);
  });
});
