// The context menu's items by the row it was opened on, and its place in
// the window.
import { describe, expect, it } from 'vitest';
import { contextMenuItems, menuPosition } from '../../src/workbench/contextMenu';
import type { Workspace } from '../../src/workspace/workspace';
import { makeTree } from '../workspace/fakeRoad';

const tree: Workspace = makeTree(['managed', 'book/', 'book/one.md'], ['peer1'], ['added']);
tree.roots[1]!.peer = true;

describe('contextMenuItems', () => {
  it.each([
    { row: 'the managed root', at: { root: 'managed', rel: '' }, folder: true, items: ['newManuscript', 'newSubfolder'] },
    {
      row: 'a folder',
      at: { root: 'managed', rel: 'book' },
      folder: true,
      items: ['newManuscript', 'newSubfolder', 'rename', 'remove'],
    },
    { row: 'a manuscript', at: { root: 'managed', rel: 'book/one.md' }, folder: false, items: ['rename', 'remove'] },
    {
      row: 'a peer root',
      at: { root: 'peer1', rel: '' },
      folder: true,
      items: ['newManuscript', 'newSubfolder', 'rename', 'unmount'],
    },
    { row: 'an added root', at: { root: 'added', rel: '' }, folder: true, items: ['newManuscript', 'newSubfolder', 'unmount'] },
  ])('$row', ({ at, folder, items }) => {
    expect(contextMenuItems({ at, folder }, tree).map((item) => item.action)).toEqual(items);
  });

  it('names the items in both languages', () => {
    const items = contextMenuItems({ at: { root: 'peer1', rel: '' }, folder: true }, tree);
    expect(items.map((item) => item.zh)).toEqual(['新建文稿', '新建子文件夹', '重命名', '从侧栏移除']);
    expect(items.map((item) => item.en)).toEqual(['New Manuscript', 'New Subfolder', 'Rename', 'Remove from Sidebar']);
  });
});

describe('menuPosition', () => {
  it.each([
    { where: 'inside the window', x: 300, y: 200, left: 300, top: 200 },
    { where: 'at the bottom right corner', x: 1280, y: 820, left: 1100, top: 650 },
    { where: 'near the right edge only', x: 1200, y: 100, left: 1100, top: 100 },
    { where: 'at a negative point', x: -30, y: -8, left: 4, top: 4 },
    { where: 'at the origin', x: 0, y: 0, left: 4, top: 4 },
  ])('$where', ({ x, y, left, top }) => {
    expect(menuPosition(x, y, 1280, 820)).toEqual({ left, top });
  });

  it('keeps 4 pixels in a window too small for the menu', () => {
    expect(menuPosition(100, 100, 150, 120)).toEqual({ left: 4, top: 4 });
  });
});
