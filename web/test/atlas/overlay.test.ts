import { describe, expect, it } from 'vitest';
import { applyOverlay, emptyOverlay, mapKey, moveBranch, type MapOverlay } from '../../src/atlas/overlay';
import { makeNode, type OutlineNode } from '../../src/atlas/outline';
import { lines, shape } from './fixtures';

// Nodes labelled by their ids.
const n = (id: string, ...children: OutlineNode[]): OutlineNode => ({ ...makeNode(id, id, 'section'), children });
const built = n('root', n('a', n('a1'), n('a2')), n('b', n('b1')), n('c'));
const overlay = (parts: Partial<MapOverlay>): MapOverlay => ({ ...emptyOverlay, ...parts });

describe('applyOverlay', () => {
  it('shows the built tree when the overlay is empty, as new records', () => {
    const shown = applyOverlay(built, emptyOverlay);
    expect(shown).toEqual(built);
    expect(shown).not.toBe(built);
  });

  it.each([
    ['relabels nodes', { labels: { a1: '新名', root: '书' } }, lines('书', '  a', '    新名', '    a2', '  b', '    b1', '  c')],
    [
      'adds notes under the root, with their label when renamed',
      { added: { 'note-1': '新分支', 'note-2': '新分支' }, labels: { 'note-2': '灵感' } },
      lines('root', '  a', '    a1', '    a2', '  b', '    b1', '  c', '  新分支', '  灵感'),
    ],
    [
      'hangs a note whose parent vanished under the root',
      { added: { 'note-1': '孤' }, parents: { 'note-1': '["heading","gone.md",1,"旧",1]' } },
      lines('root', '  a', '    a1', '    a2', '  b', '    b1', '  c', '  孤'),
    ],
    [
      'moves branches with their subtrees',
      { parents: { b: 'a1', 'note-1': 'c' }, added: { 'note-1': '注' } },
      lines('root', '  a', '    a1', '      b', '        b1', '    a2', '  c', '    注'),
    ],
    [
      'applies the first of two entries that would close a cycle',
      { parents: { a: 'b', b: 'a' } },
      lines('root', '  b', '    a', '      a1', '      a2', '    b1', '  c'),
    ],
    [
      'refuses to move the root or under its own subtree',
      { parents: { root: 'a', a: 'a2', b: 'b', c: 'missing', missing: 'c' } },
      lines('root', '  a', '    a1', '    a2', '  b', '    b1', '  c'),
    ],
    // Without an order entry, moved nodes take their place among their new
    // siblings by where they stood in the built tree.
    [
      'hides subtrees but keeps what was moved out of them',
      { hidden: ['a', 'c'], parents: { a2: 'b' } },
      lines('root', '  b', '    a2', '    b1'),
    ],
    [
      'orders children stably, the unlisted after the listed',
      { order: { root: ['c', 'a'], a: ['x', 'a2', 'a2', 'a1'], gone: ['b'] }, added: { 'note-1': '注' } },
      lines('root', '  c', '  a', '    a2', '    a1', '  b', '    b1', '  注'),
    ],
  ])('%s', (_name, parts, expected) => {
    expect(shape(applyOverlay(built, overlay(parts)))).toBe(expected);
  });

  it('walks the parents in the order of their keys', () => {
    const received = overlay({ parents: { a: 'b', b: 'a' } });
    const reversed = overlay({ parents: { b: 'a', a: 'b' } });
    expect(shape(applyOverlay(built, received))).not.toBe(shape(applyOverlay(built, reversed)));
    expect(shape(applyOverlay(built, reversed))).toBe(lines('root', '  a', '    a1', '    a2', '    b', '      b1', '  c'));
  });

  it('ignores entries of a retitled node, which stay in the overlay', () => {
    const stale = overlay({ labels: { '["heading","a.md",1,"旧",1]': '改' }, hidden: ['["heading","a.md",1,"旧",1]'] });
    const before = structuredClone(stale);
    expect(applyOverlay(built, stale)).toEqual(built);
    expect(stale).toEqual(before);
  });

  it('takes ids that look like object members as plain keys', () => {
    const tree = n('root', n('constructor'), n('toString'));
    expect(shape(applyOverlay(tree, overlay({ labels: JSON.parse('{"__proto__":"x"}') as Record<string, string> })))).toBe(
      lines('root', '  constructor', '  toString'),
    );
    expect(shape(applyOverlay(tree, overlay({ parents: { toString: 'constructor' } })))).toBe(lines('root', '  constructor', '    toString'));
  });
});

describe('moveBranch', () => {
  const shown = applyOverlay(built, emptyOverlay);
  const start = overlay({ order: { a: ['a1', 'a2'] }, labels: { c: '丙' } });

  it.each([
    ['the root', 'root', 'a', undefined],
    ['onto itself', 'a', 'a', undefined],
    ['into its own subtree', 'a', 'a2', undefined],
    ['in front of itself', 'b', 'a', 'b'],
    ['a node not shown', 'x', 'a', undefined],
    ['under a parent not shown', 'b', 'x', undefined],
  ])('refuses to move %s and answers the same record', (_name, node, parent, before) => {
    expect(moveBranch(shown, start, node, parent, before)).toBe(start);
  });

  it.each([
    ['in front of a sibling', 'c', 'a', 'a2', ['a1', 'c', 'a2']],
    ['to the end without a place', 'c', 'a', undefined, ['a1', 'a2', 'c']],
    ['to the end when the place is not a child there', 'c', 'a', 'b1', ['a1', 'a2', 'c']],
    ['among its own siblings', 'a1', 'a', undefined, ['a2', 'a1']],
  ])('moves %s', (_name, node, parent, before, order) => {
    const moved = moveBranch(shown, start, node, parent, before);
    expect(moved.parents).toEqual({ [node]: parent });
    expect(moved.order).toEqual({ a: order });
    expect(moved.labels).toBe(start.labels);
    expect(start.order).toEqual({ a: ['a1', 'a2'] });
    const a = applyOverlay(built, moved).children.find((child) => child.id === 'a')!;
    expect(a.children.map((child) => child.id)).toEqual(order);
  });

  it("keeps the old parent's order when a branch leaves it", () => {
    const moved = moveBranch(shown, start, 'a1', 'b');
    expect(moved.order).toEqual({ a: ['a1', 'a2'], b: ['b1', 'a1'] });
    expect(shape(applyOverlay(built, moved))).toBe(lines('root', '  a', '    a2', '  b', '    b1', '    a1', '  丙'));
  });
});

describe('mapKey', () => {
  it('names book maps by scope and chapter maps by manuscript and node', () => {
    expect(mapKey('')).toBe('["book",""]');
    expect(mapKey('卷一')).toBe('["book","卷一"]');
    expect(mapKey('卷一/a.md', '["heading","卷一/a.md",2,"第二章",1]')).toBe(
      '["chapter","卷一/a.md","[\\"heading\\",\\"卷一/a.md\\",2,\\"第二章\\",1]"]',
    );
    expect(mapKey('a.md', 'root')).toBe('["chapter","a.md","root"]');
  });
});
