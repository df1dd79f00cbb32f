// The library tree in jsdom: what each row carries, clicks, keys and the
// context menu's points, the hit test, and dragging rows. Rows are laid out
// by a stub: 29 px each, one under the other, 200 px wide.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { itemKey, type Item } from '../../src/items';
import { hitTestRow } from '../../src/workspace/hitTestRow';
import { LibraryTree, type LibraryTreeProps } from '../../src/workspace/LibraryTree';
import { makeTree } from './fakeRoad';

const managed = (rel: string): Item => ({ root: 'managed', rel });
const rowHeight = 29;

const tree = makeTree(['managed', 'a/', 'a/b/', 'a/b/c.md', 'a/d.md', 'e.md'], ['r1', 'x.md']);

function rowElements(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>('[data-tree-rel]')];
}

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const index = rowElements().indexOf(this.closest<HTMLElement>('[data-tree-rel]')!);
    const top = index < 0 ? 0 : index * rowHeight;
    const left = this.classList.contains('tool') ? 170 : 0;
    return DOMRect.fromRect({ x: left, y: top, width: 200 - left, height: rowHeight });
  });
  // The row under a point, or its title when the point is in the title's
  // span of the row (x from 50 to 150).
  document.elementFromPoint = (x: number, y: number) => {
    if (x < 0 || x > 200 || y < 0) return null;
    const row = rowElements()[Math.floor(y / rowHeight)];
    if (!row) return document.body;
    return x >= 50 && x < 150 ? row.querySelector('.row-title') : row;
  };
});

afterEach(() => {
  vi.restoreAllMocks();
});

function show(overrides: Partial<LibraryTreeProps> = {}) {
  const props: LibraryTreeProps = {
    tree,
    dir: managed('a'),
    current: managed('a/d.md'),
    en: false,
    open: new Set([managed(''), managed('a'), managed('a/b')].map(itemKey)),
    toggle: vi.fn(),
    select: vi.fn(),
    context: vi.fn(),
    move: vi.fn(),
    ...overrides,
  };
  const view = render(<LibraryTree {...props} />);
  return { ...props, view, rerender: (more: Partial<LibraryTreeProps>) => view.rerender(<LibraryTree {...props} {...more} />) };
}

const row = (label: string) => screen.getByRole('treeitem', { name: label });

describe('rows', () => {
  it('carry their role, level, state, item and indent', () => {
    show();
    expect(screen.getByRole('tree', { name: '文稿目录' })).toBeTruthy();
    const look = rowElements().map((element) => [
      element.getAttribute('aria-label'),
      element.getAttribute('aria-level'),
      element.getAttribute('aria-expanded'),
      element.getAttribute('aria-selected'),
      element.tabIndex,
      element.dataset['root'],
      element.dataset['treeRel'],
      element.dataset['folder'],
      element.className,
      element.style.paddingLeft,
    ]);
    expect(look).toEqual([
      ['文稿箱', '1', 'true', 'false', 0, 'managed', '', 'true', 'tree-row root-row', '8px'],
      ['a', '2', 'true', 'true', 0, 'managed', 'a', 'true', 'tree-row selected', '20px'],
      ['b', '3', 'true', 'false', 0, 'managed', 'a/b', 'true', 'tree-row', '32px'],
      ['T a/b/c.md', '4', null, 'false', 0, 'managed', 'a/b/c.md', 'false', 'tree-row', '44px'],
      ['T a/d.md', '3', null, 'true', 0, 'managed', 'a/d.md', 'false', 'tree-row selected', '32px'],
      ['T e.md', '2', null, 'false', 0, 'managed', 'e.md', 'false', 'tree-row', '20px'],
      ['r1', '1', 'false', 'false', 0, 'r1', '', 'true', 'tree-row root-row', '8px'],
    ]);
    const folder = within(row('a'));
    expect(folder.getByRole('button', { name: '展开或收起' }).className).toBe('disclosure expanded');
    expect(folder.getByRole('button', { name: '展开或收起' }).tabIndex).toBe(-1);
    expect(row('T e.md').querySelector('.disclosure')?.tagName).toBe('SPAN');
    expect(row('T e.md').querySelector('.row-title')?.textContent).toBe('T e.md');
  });

  it('show an offline root in English, and mark nothing without a folder or manuscript', () => {
    const offline = { ...tree, roots: [tree.roots[0]!, { ...tree.roots[1]!, online: false, nodes: [] }] };
    show({ tree: offline, en: true, dir: null, current: null });
    expect(screen.getByRole('tree', { name: 'Manuscript folders' })).toBeTruthy();
    expect(row('r1').textContent).toContain('Offline');
    expect(within(row('r1')).getByRole('button', { name: 'Actions' })).toBeTruthy();
    expect(document.querySelectorAll('.selected')).toHaveLength(0);
  });
});

describe('expanding and collapsing', () => {
  it('keep a row’s element and focus, and hold the rows below an open folder in one element without a role', () => {
    const props = show({ open: new Set([managed(''), managed('a')].map(itemKey)) });
    const b = row('b');
    b.focus();
    props.rerender({ open: new Set([managed(''), managed('a'), managed('a/b')].map(itemKey)) });
    expect(row('b')).toBe(b);
    expect(document.activeElement).toBe(b);
    const group = row('T a/b/c.md').parentElement!;
    expect(group.getAttribute('role')).toBeNull();
    expect(group.previousElementSibling).toBe(b);
    expect(group.parentElement).toBe(row('T a/d.md').parentElement);
    props.rerender({ open: new Set([managed(''), managed('a')].map(itemKey)) });
    expect(group.isConnected).toBe(false);
    expect(row('b')).toBe(b);
    expect(rowElements().map((element) => element.dataset['treeRel'])).toEqual(['', 'a', 'a/b', 'a/d.md', 'e.md', '']);
  });
});

describe('clicks and keys', () => {
  it('select on a click, toggle on the disclosure or a double click on a folder', () => {
    const props = show();
    fireEvent.click(row('T e.md'));
    fireEvent.click(row('b'));
    fireEvent.click(within(row('b')).getByRole('button', { name: '展开或收起' }));
    fireEvent.doubleClick(row('a'));
    fireEvent.doubleClick(row('T e.md'));
    expect(vi.mocked(props.select).mock.calls).toEqual([
      [managed('e.md'), false],
      [managed('a/b'), true],
    ]);
    expect(vi.mocked(props.toggle).mock.calls).toEqual([[managed('a/b')], [managed('a')]]);
  });

  it('ask for the context menu at the pointer, at the row’s right edge, or under the focused element', () => {
    const props = show();
    const right = fireEvent.contextMenu(row('T e.md'), { clientX: 33, clientY: 44 });
    expect(right).toBe(false);
    row('b').focus();
    fireEvent.keyDown(row('b'), { key: 'ContextMenu' });
    const more = within(row('a')).getByRole('button', { name: '更多操作' });
    fireEvent.click(more);
    more.focus();
    fireEvent.click(more);
    expect(vi.mocked(props.context).mock.calls).toEqual([
      [managed('e.md'), false, 33, 44],
      [managed('a/b'), true, 180, 2 * rowHeight],
      [managed('a'), true, 0, 3 * rowHeight],
      [managed('a'), true, 170, 2 * rowHeight],
    ]);
    (document.activeElement as HTMLElement).blur();
    fireEvent.click(more);
    expect(vi.mocked(props.context).mock.calls.at(-1)).toEqual([managed('a'), true, 140, 90]);
    expect(props.select).not.toHaveBeenCalled();
  });

  it.each<[string, string, 'select' | 'toggle' | null]>([
    ['Enter on a manuscript', 'T e.md', 'select'],
    ['ArrowRight on a collapsed root', 'r1', 'toggle'],
    ['ArrowRight on an expanded folder', 'a', null],
    ['ArrowLeft on an expanded folder', 'a', 'toggle'],
    ['ArrowLeft on a manuscript', 'T e.md', null],
    ['ArrowRight on a manuscript', 'T e.md', null],
  ])('%s', (_name, label, asked) => {
    const props = show();
    const key = _name.split(' ')[0]!;
    const unhandled = fireEvent.keyDown(row(label), { key });
    expect(unhandled).toBe(asked === null);
    expect(props.select).toHaveBeenCalledTimes(asked === 'select' ? 1 : 0);
    expect(props.toggle).toHaveBeenCalledTimes(asked === 'toggle' ? 1 : 0);
  });

  it('take keys only when the row itself has focus', () => {
    const props = show();
    const more = within(row('a')).getByRole('button', { name: '更多操作' });
    fireEvent.keyDown(more, { key: 'Enter' });
    fireEvent.keyDown(more, { key: 'ArrowLeft' });
    expect(props.select).not.toHaveBeenCalled();
    expect(props.toggle).not.toHaveBeenCalled();
  });
});

describe('the hit test', () => {
  it.each<[string, number, number, { rel: string; folder: boolean; before: boolean } | null]>([
    ['a folder row in its top 28%', 10, 2 * rowHeight + 8, { rel: 'a/b', folder: true, before: true }],
    ['the same row just below', 10, 2 * rowHeight + 8.2, { rel: 'a/b', folder: true, before: false }],
    ['a manuscript row through its title', 60, 5 * rowHeight + 20, { rel: 'e.md', folder: false, before: false }],
    ['below the last row', 10, 20 * rowHeight, null],
    ['outside the window', -5, 10, null],
  ])('finds %s', (_name, x, y, hit) => {
    show();
    const found = hitTestRow(x, y);
    expect(found && { rel: found.item.rel, folder: found.folder, before: found.before }).toEqual(hit);
  });
});

describe('dragging', () => {
  const press = (label: string, x = 10, y = 0, target?: Element) =>
    fireEvent.pointerDown(target ?? row(label), { button: 0, clientX: x, clientY: y });
  const moveTo = (x: number, y: number) => fireEvent.pointerMove(window, { clientX: x, clientY: y });
  const release = (x: number, y: number) => fireEvent.pointerUp(window, { clientX: x, clientY: y });
  const rowTop = (label: string) => rowElements().indexOf(row(label)) * rowHeight;

  it('treats 4 px as a click and moves nothing', () => {
    const props = show();
    const y = rowTop('T e.md') + 10;
    press('T e.md', 10, y);
    moveTo(14, y);
    expect(document.querySelector('.drop-before, .drop-inside')).toBeNull();
    release(14, y);
    fireEvent.click(row('T e.md'));
    expect(props.move).not.toHaveBeenCalled();
    expect(props.select).toHaveBeenCalledWith(managed('e.md'), false);
  });

  it('marks the row under the pointer, moves on release, and swallows the click after the drop once', () => {
    const props = show();
    const from = rowTop('T e.md') + 10;
    press('T e.md', 10, from);
    moveTo(10, rowTop('b') + 3);
    expect(row('b').className).toBe('tree-row drop-before');
    moveTo(10, rowTop('b') + 20);
    expect(row('b').className).toBe('tree-row drop-inside');
    moveTo(10, rowTop('r1') + 1);
    expect(row('r1').className).toBe('tree-row root-row drop-inside');
    moveTo(10, rowTop('T a/d.md') + 20);
    expect(row('T a/d.md').className).toBe('tree-row selected drop-before');
    release(10, rowTop('T a/d.md') + 20);
    expect(document.querySelector('.drop-before, .drop-inside')).toBeNull();
    expect(vi.mocked(props.move).mock.calls).toEqual([[managed('e.md'), managed('a'), 'd.md']]);
    fireEvent.click(row('T a/d.md'));
    expect(props.select).not.toHaveBeenCalled();
    fireEvent.click(row('T a/d.md'));
    expect(props.select).toHaveBeenCalledTimes(1);
  });

  it.each<[string, string, number, [Item, Item, string?] | null]>([
    ['into a folder below its top', 'b', 20, [managed('e.md'), managed('a/b')]],
    ['before a folder in its top', 'b', 3, [managed('e.md'), managed('a'), 'b']],
    ['into a root', 'r1', 2, [managed('e.md'), { root: 'r1', rel: '' }]],
    ['onto itself: nothing', 'T e.md', 20, null],
  ])('drops %s', (_name, label, offset, move) => {
    const props = show();
    press('T e.md', 10, rowTop('T e.md') + 10);
    moveTo(10, rowTop(label) + offset);
    release(10, rowTop(label) + offset);
    expect(vi.mocked(props.move).mock.calls).toEqual(move ? [move] : []);
  });

  it('moves nothing when outside the tree, cancelled, pressed on a root or on a row’s button', async () => {
    const props = show();
    press('T e.md', 10, rowTop('T e.md') + 10);
    moveTo(10, 40 * rowHeight);
    release(10, 40 * rowHeight);
    press('T e.md', 10, rowTop('T e.md') + 10);
    moveTo(10, rowTop('b') + 20);
    fireEvent.pointerCancel(window);
    expect(document.querySelector('.drop-before, .drop-inside')).toBeNull();
    release(10, rowTop('b') + 20);
    press('r1', 10, rowTop('r1') + 10);
    moveTo(10, rowTop('a') + 20);
    release(10, rowTop('a') + 20);
    press('b', 10, rowTop('b') + 10, within(row('b')).getByRole('button', { name: '展开或收起' }));
    moveTo(10, rowTop('a') + 20);
    release(10, rowTop('a') + 20);
    expect(props.move).not.toHaveBeenCalled();
    // The click swallowed after a drop is only the one that follows it.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    fireEvent.click(row('T e.md'));
    expect(props.select).toHaveBeenCalledTimes(1);
  });

  it('stops following the pointer when the tree goes', () => {
    const props = show();
    press('T e.md', 10, rowTop('T e.md') + 10);
    props.view.unmount();
    moveTo(10, 40);
    release(10, 40);
    expect(props.move).not.toHaveBeenCalled();
  });
});
