// The pure side of the library tree and the controller: rows under
// expansion, labels and indents; when a press becomes a drag and what a
// drop moves; where dropped files go; where a move carries the open
// manuscript; the names of copies.
import { describe, expect, it } from 'vitest';
import { itemKey, type Item } from '../../src/items';
import { carriedItem } from '../../src/workspace/carriedItem';
import { copyName } from '../../src/workspace/copyName';
import { dropPoint, dropTarget } from '../../src/workspace/dropTarget';
import { keysUpToRoot } from '../../src/workspace/expansion';
import type { RowHit } from '../../src/workspace/hitTestRow';
import { dragStarted, dropMarker, dropMove, markerPlace } from '../../src/workspace/treeDrag';
import { rowBranches, rowIndent, treeRows, type RowBranch } from '../../src/workspace/treeRows';
import type { Workspace } from '../../src/workspace/workspace';
import { makeTree } from './fakeRoad';

const managed = (rel: string): Item => ({ root: 'managed', rel });
const keys = (...items: Item[]) => new Set(items.map(itemKey));

describe('tree rows', () => {
  const tree = makeTree(['managed', 'a/', 'a/b/', 'a/b/c.md', 'a/d.md', 'e.md'], ['r1', 'x.md']);
  const visible = (open: Set<string>) => treeRows(tree, open, false).map((row) => `${row.item.root}:${row.item.rel}`);

  it.each<[string, Item[], string[]]>([
    ['everything expanded', [managed(''), managed('a'), managed('a/b'), { root: 'r1', rel: '' }],
      ['managed:', 'managed:a', 'managed:a/b', 'managed:a/b/c.md', 'managed:a/d.md', 'managed:e.md', 'r1:', 'r1:x.md']],
    ['a collapsed folder hides its expanded descendants', [managed(''), managed('a/b')],
      ['managed:', 'managed:a', 'managed:e.md', 'r1:']],
    ['a collapsed root hides everything in it', [managed('a'), managed('a/b'), { root: 'r1', rel: '' }],
      ['managed:', 'r1:', 'r1:x.md']],
    ['re-expanding shows the descendants as they were', [managed(''), managed('a'), managed('a/b')],
      ['managed:', 'managed:a', 'managed:a/b', 'managed:a/b/c.md', 'managed:a/d.md', 'managed:e.md', 'r1:']],
  ])('%s', (_name, open, rows) => {
    expect(visible(keys(...open))).toEqual(rows);
  });

  it('label, depth and icon each row; offline roots are marked', () => {
    const roots: Workspace = {
      roots: [
        { ...makeTree(['managed', 'f/', 'f/g.md']).roots[0]!, path: '/home/w/Documents/Velloma/文稿箱' },
        { id: 'p', path: '/home/w/Documents/Velloma/第二部', managed: false, peer: true, online: true, warning: null, nodes: [] },
        { id: 'm', path: '/mnt/外部/书稿', managed: false, peer: false, online: false, warning: null, nodes: [] },
      ],
    };
    roots.roots[0]!.nodes[1]!.title = '';
    const open = keys(managed(''), managed('f'));
    const look = (en: boolean) => treeRows(roots, open, en).map(({ label, depth, icon, offline, folder }) => [label, depth, icon, offline, folder]);
    expect(look(false)).toEqual([
      ['文稿箱', 0, 'folder', false, true],
      ['f', 1, 'folder', false, true],
      ['无标题文稿', 2, 'doc', false, false],
      ['第二部', 0, 'folder', false, true],
      ['书稿', 0, 'mount', true, true],
    ]);
    expect(look(true).map(([label]) => label)).toEqual(['Manuscripts', 'f', 'Untitled Manuscript', '第二部', '书稿']);
  });

  // A branch as its row's rel, followed by the list of the branches below
  // it when there are any.
  type Shape = (string | Shape)[];
  const shape = (branches: RowBranch[]): Shape =>
    branches.flatMap((b) => (b.below.length ? [`${b.row.item.root}:${b.row.item.rel}`, shape(b.below)] : [`${b.row.item.root}:${b.row.item.rel}`]));

  it.each<[string, Item[], Shape]>([
    ['everything expanded', [managed(''), managed('a'), managed('a/b'), { root: 'r1', rel: '' }],
      ['managed:', ['managed:a', ['managed:a/b', ['managed:a/b/c.md'], 'managed:a/d.md'], 'managed:e.md'], 'r1:', ['r1:x.md']]],
    ['a collapsed folder holds nothing', [managed(''), managed('a')],
      ['managed:', ['managed:a', ['managed:a/b', 'managed:a/d.md'], 'managed:e.md'], 'r1:']],
    ['roots are each their own branch', [{ root: 'r1', rel: '' }], ['managed:', 'r1:', ['r1:x.md']]],
  ])('group the rows under each open row: %s', (_name, open, branches) => {
    expect(shape(rowBranches(treeRows(tree, keys(...open), false)))).toEqual(branches);
  });

  it.each([[0, 8], [1, 20], [10, 128], [14, 128]])('indent depth %i by %i px', (depth, px) => {
    expect(rowIndent(depth)).toBe(px);
  });

  it('expand a folder with every ancestor up to its root', () => {
    expect(keysUpToRoot(managed('a/b/c'))).toEqual([managed('a/b/c'), managed('a/b'), managed('a'), managed('')].map(itemKey));
    expect(keysUpToRoot({ root: 'r1', rel: '' })).toEqual([itemKey({ root: 'r1', rel: '' })]);
  });
});

describe('dragging rows', () => {
  it.each([
    [4, 0, false],
    [3, 3, false],
    [5, 0, true],
    [3, 4, true],
  ])('a pointer %i, %i px from the press has started a drag: %s', (dx, dy, started) => {
    expect(dragStarted({ x: 100, y: 100 }, { x: 100 + dx, y: 100 - dy })).toBe(started);
  });

  const dragged = managed('a/d.md');
  const hit = (rel: string, folder: boolean, before: boolean, root = 'managed'): RowHit => ({ item: { root, rel }, folder, before });

  it.each<[string, RowHit | null, string, { to: Item; before?: string } | null]>([
    ['outside the tree', null, '', null],
    ['the dragged row itself', hit('a/d.md', false, false), 'before', null],
    ['a folder in its top 28%', hit('a/b', true, true), 'before', { to: managed('a'), before: 'b' }],
    ['a folder below its top 28%', hit('a/b', true, false), 'inside', { to: managed('a/b') }],
    ['a manuscript row', hit('e.md', false, false), 'before', { to: managed(''), before: 'e.md' }],
    ['a root row, even at its top', hit('', true, true, 'r1'), 'inside', { to: { root: 'r1', rel: '' } }],
  ])('over %s', (_name, over, place, move) => {
    const marker = dropMarker(over);
    expect(over ? markerPlace(marker, itemKey(over.item)) : marker).toBe(over ? place : '');
    if (over) expect(markerPlace(marker, itemKey(managed('elsewhere')))).toBeNull();
    expect(dropMove(dragged, over)).toEqual(move);
  });
});

describe('dropped files', () => {
  const current = managed('cur');
  it.each<[string, RowHit | null, Item]>([
    ['outside the tree: the current folder', null, current],
    ['a manuscript row: its folder', { item: managed('a/b/c.md'), folder: false, before: true }, managed('a/b')],
    ['a top-level manuscript: its root', { item: managed('c.md'), folder: false, before: false }, managed('')],
    ['a folder row: the folder', { item: managed('a/b'), folder: true, before: true }, managed('a/b')],
    ['a root row: the root', { item: { root: 'r1', rel: '' }, folder: true, before: false }, { root: 'r1', rel: '' }],
  ])('land in %s', (_name, hit, target) => {
    expect(dropTarget(hit, current)).toEqual(target);
  });

  it.each<[unknown, number, { x: number; y: number } | null]>([
    [[300, 101], 2, { x: 150, y: 50.5 }],
    [[12, 34.5], 1, { x: 12, y: 34.5 }],
    [[12, 34], 0, { x: 12, y: 34 }],
    [null, 1, null],
    [['12', 34], 1, null],
    [[1, 2, 3], 1, null],
  ])('the point %j at ratio %d is %j', (payload, ratio, point) => {
    expect(dropPoint(payload, ratio)).toEqual(point);
  });
});

describe('the manuscript a move or rename carries', () => {
  const open = managed('a/b.md');
  it.each<[string, Item, Item, Item | null]>([
    ['the item itself', managed('a/b.md'), managed('z/b.md'), managed('z/b.md')],
    ['a folder holding it', managed('a'), managed('卷/a2'), managed('卷/a2/b.md')],
    ['a sibling sharing a prefix', managed('a/b'), managed('a/c'), null],
    ['a folder sharing a prefix', managed('a/b.m'), managed('x'), null],
    ['the same place in another root', { root: 'r1', rel: 'a' }, { root: 'r1', rel: 'q' }, null],
    ['a move into another root', managed('a'), { root: 'r1', rel: 'a' }, { root: 'r1', rel: 'a/b.md' }],
  ])('%s', (_name, changed, selection, carried) => {
    expect(carriedItem(changed, selection, open)).toEqual(carried);
  });
});

describe('names of copies', () => {
  it.each([
    ['第一章.md', '第一章-副本', '第一章 \u2013 Copy'],
    ['a.b.md', 'a.b-副本', 'a.b \u2013 Copy'],
    ['notes', 'notes-副本', 'notes \u2013 Copy'],
    ['draft.', 'draft-副本', 'draft \u2013 Copy'],
  ])('%s', (name, zh, en) => {
    expect(copyName(name, false)).toBe(zh);
    expect(copyName(name, true)).toBe(en);
  });
});
