// The manuscript list's items, filter and heading, and the members of a
// folder renumbering.
import { describe, expect, it } from 'vitest';
import {
  filterManuscripts,
  listHeading,
  manuscriptsIn,
  manuscriptsUnder,
  rootTitle,
} from '../../src/workbench/manuscriptList';
import { makeTree } from '../workspace/fakeRoad';

const tree = makeTree(
  ['managed', 'a.md', 'Book/', 'Book/Chapter One.md', 'Book/two.md', 'Book/inner/', 'Book/inner/deep.md', 'Bookish/x.md'],
  ['elsewhere', 'e.md'],
);
tree.roots[0]!.nodes.find((node) => node.rel === 'Book/two.md')!.title = '第二章 远行';

describe('the list', () => {
  it('holds the manuscripts directly inside the folder, in tree order', () => {
    expect(manuscriptsIn(tree, { root: 'managed', rel: 'Book' }).map((n) => n.rel)).toEqual([
      'Book/Chapter One.md',
      'Book/two.md',
    ]);
    expect(manuscriptsIn(tree, { root: 'managed', rel: '' }).map((n) => n.rel)).toEqual(['a.md']);
    expect(manuscriptsIn(tree, { root: 'gone', rel: '' })).toEqual([]);
  });

  it.each([
    { filter: '', expected: ['Book/Chapter One.md', 'Book/two.md'] },
    { filter: 'chapter one', expected: ['Book/Chapter One.md'] },
    { filter: 'CHAPTER', expected: ['Book/Chapter One.md'] },
    { filter: '远行', expected: ['Book/two.md'] },
    // The rel and the title are joined by one blank.
    { filter: 'two.md 第二', expected: ['Book/two.md'] },
    { filter: 'book/', expected: ['Book/Chapter One.md', 'Book/two.md'] },
    { filter: 'nothing', expected: [] },
  ])('filtered by "$filter"', ({ filter, expected }) => {
    const nodes = manuscriptsIn(tree, { root: 'managed', rel: 'Book' });
    expect(filterManuscripts(nodes, filter).map((n) => n.rel)).toEqual(expected);
  });

  it.each([
    { dir: { root: 'managed', rel: 'Book/inner' }, zh: 'inner', en: 'inner' },
    { dir: { root: 'managed', rel: '' }, zh: '文稿箱', en: 'Manuscripts' },
    { dir: { root: 'elsewhere', rel: '' }, zh: 'elsewhere', en: 'elsewhere' },
    { dir: { root: 'gone', rel: '' }, zh: '文稿箱', en: 'Manuscripts' },
  ])('is headed $en', ({ dir, zh, en }) => {
    expect(listHeading(tree, dir, false)).toBe(zh);
    expect(listHeading(tree, dir, true)).toBe(en);
  });

  it('calls the managed root "Library" as a place', () => {
    expect(rootTitle(tree.roots[0], true)).toBe('Library');
    expect(rootTitle(tree.roots[1], true)).toBe('elsewhere');
  });
});

describe('manuscriptsUnder', () => {
  it('takes every depth under the folder but not a sibling sharing its prefix', () => {
    expect(manuscriptsUnder(tree, { root: 'managed', rel: 'Book' }).map((i) => i.rel)).toEqual([
      'Book/Chapter One.md',
      'Book/two.md',
      'Book/inner/deep.md',
    ]);
  });

  it('takes the whole root for the root', () => {
    expect(manuscriptsUnder(tree, { root: 'managed', rel: '' })).toHaveLength(5);
  });
});
