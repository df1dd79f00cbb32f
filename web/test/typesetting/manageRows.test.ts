import { describe, expect, it } from 'vitest';
import { manageRows, moveChange } from '../../src/typesetting/manageRows';
import type { Workspace } from '../../src/workspace/workspace';

const tree: Workspace = {
  roots: [
    {
      id: 'managed',
      path: '/home/w/文稿箱',
      managed: true,
      peer: false,
      online: true,
      warning: null,
      nodes: [
        { rel: 'book', title: '', folder: true },
        { rel: 'book/卷一', title: '', folder: true },
        { rel: 'book/卷一/a.md', title: 'A', folder: false },
        { rel: 'book/b.md', title: 'B', folder: false },
        { rel: 'book/c.md', title: '', folder: false },
        { rel: 'top.md', title: 'Top', folder: false },
      ],
    },
  ],
};
const book = { root: 'managed', rel: 'book' };

describe('manageRows', () => {
  it.each([
    ['a folder lists its direct entries in tree order', book, ['book/卷一', 'book/b.md', 'book/c.md']],
    ['a root lists its top entries', { root: 'managed', rel: '' }, ['book', 'top.md']],
    ['a folder missing from the tree has none', { root: 'managed', rel: 'gone' }, []],
    ['an unknown root has none', { root: 'peer', rel: '' }, []],
  ])('%s', (_name, folder, rels) => {
    expect(manageRows(tree, folder).map((node) => node.rel)).toEqual(rels);
  });
});

describe('moveChange', () => {
  const rows = manageRows(tree, book);
  it.each([
    ['up names the row above', 2, 'up' as const, 'b.md'],
    ['down names the row after the next', 0, 'down' as const, 'c.md'],
    ['down from the second-to-last goes to the end', 1, 'down' as const, undefined],
  ])('%s', (_name, index, direction, before) => {
    const change = moveChange(rows, index, direction, book);
    expect(change).toEqual({ kind: 'move', at: { root: 'managed', rel: rows[index]!.rel }, to: book, ...(before ? { before } : {}) });
    expect('before' in change).toBe(before !== undefined);
  });
});
