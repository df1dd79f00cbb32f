import { describe, expect, it } from 'vitest';
import { layoutMap } from '../../src/atlas/layout';
import {
  centerScroll,
  dragStarted,
  edgeNearViewport,
  fitZoom,
  initialCollapsed,
  initialViewport,
  initialZoom,
  isNearViewport,
  parentChoices,
  siblingStep,
  zoomIn,
  zoomLabel,
  zoomOut,
} from '../../src/atlas/mapView';
import { mapStatusText } from '../../src/atlas/mapStatus';
import { flattenTree, makeNode, type OutlineNode } from '../../src/atlas/outline';

const n = (id: string, ...children: OutlineNode[]): OutlineNode => ({ ...makeNode(id, id, 'section'), children });

describe('zoom', () => {
  it('steps by 1.2 within 10% and 200%', () => {
    expect(zoomLabel(initialZoom)).toBe('86%');
    expect(zoomLabel(zoomIn(initialZoom))).toBe('103%');
    expect(zoomLabel(zoomOut(initialZoom))).toBe('72%');
    expect(zoomLabel(zoomIn(2))).toBe('200%');
    expect(zoomLabel(zoomOut(0.11))).toBe('10%');
  });

  it('fits the map within 3.5% and 150%, and a step from a small fit goes to 10%', () => {
    const client = { x: 0, y: 0, w: 800, h: 430 };
    expect(fitZoom(client, { width: 545, height: 154 })).toBe(800 / 545);
    expect(fitZoom(client, { width: 280, height: 101 })).toBe(1.5);
    expect(fitZoom(client, { width: 1600, height: 8600 })).toBe(0.05);
    expect(fitZoom(client, { width: 100_000, height: 100 })).toBe(0.035);
    expect(zoomLabel(zoomOut(0.05))).toBe('10%');
  });
});

describe('centerScroll', () => {
  it('puts the middle of a box in the middle of the view, never below 0', () => {
    const [root, , b] = layoutMap(n('root', n('a'), n('b')), new Set()).nodes;
    expect(centerScroll(b!, 2, initialViewport)).toEqual({ left: 410, top: 0 });
    expect(centerScroll(b!, 4, { x: 0, y: 0, w: 400, h: 200 })).toEqual({ left: 1420, top: 310 });
    expect(centerScroll(root!, 0.5, initialViewport)).toEqual({ left: 0, top: 0 });
  });
});

describe('isNearViewport', () => {
  // The view shows map units 500..900 across and 250..450 down.
  const view = { x: 1000, y: 500, w: 800, h: 400 };
  it.each([
    ['inside', 600, 300, true],
    ['just inside 80 units left', 200 + 1, 300, true],
    ['80 units left', 200, 300, false],
    ['just inside 80 units right', 979, 300, true],
    ['80 units right', 980, 300, false],
    ['80 units above', 500, 250 - 80 - 39, false],
    ['just inside 80 units above', 500, 250 - 80 - 38, true],
    ['80 units below', 500, 530, false],
  ])('%s', (_name, x, y, near) => {
    expect(isNearViewport(view, 2, x, y, 220, 39)).toBe(near);
  });

  it('draws a curve whose span reaches the view even when both boxes lie outside it', () => {
    const parent = { node: n('p'), x: 0, y: 0, w: 220, h: 39, lines: ['p'], parent: null };
    const child = { node: n('c'), x: 265, y: 1000, w: 220, h: 39, lines: ['c'], parent: 'p' };
    const between = { x: 0, y: 400, w: 800, h: 100 };
    expect(isNearViewport(between, 1, parent.x, parent.y, parent.w, parent.h)).toBe(false);
    expect(isNearViewport(between, 1, child.x, child.y, child.w, child.h)).toBe(false);
    expect(edgeNearViewport(between, 1, parent, child)).toBe(true);
    expect(edgeNearViewport({ x: 600, y: 400, w: 800, h: 100 }, 1, parent, child)).toBe(false);
  });
});

describe('initialCollapsed', () => {
  it('folds every node with children from depth 2 on', () => {
    const tree = n('root', n('a', n('a1', n('a11', n('a111'))), n('a2')), n('b'));
    expect([...initialCollapsed(tree)]).toEqual(['a1', 'a11']);
  });
});

describe('parentChoices', () => {
  const tree = n('root', n('a', n('a1', n('a11', n('a111', n('a1111', n('deep')))))), n('b', n('b1')));
  const rows = flattenTree(tree);
  it('offers everything outside the subtree, indented by depth up to four spaces', () => {
    expect(parentChoices(rows, 'b')).toEqual([
      { id: 'root', text: 'root' },
      { id: 'a', text: '\u3000a' },
      { id: 'a1', text: '\u3000\u3000a1' },
      { id: 'a11', text: '\u3000\u3000\u3000a11' },
      { id: 'a111', text: '\u3000\u3000\u3000\u3000a111' },
      { id: 'a1111', text: '\u3000\u3000\u3000\u3000a1111' },
      { id: 'deep', text: '\u3000\u3000\u3000\u3000deep' },
    ]);
    expect(parentChoices(rows, 'a1').map((choice) => choice.id)).toEqual(['root', 'a', 'b', 'b1']);
    expect(parentChoices(rows, 'root')).toEqual([]);
  });
});

describe('siblingStep', () => {
  const siblings = ['a', 'b', 'c', 'd'].map((id) => n(id));
  it.each([
    ['up from the first', 0, 'up', null],
    ['up', 2, 'up', { before: 'b' }],
    ['down', 1, 'down', { before: 'd' }],
    ['down to the end', 2, 'down', {}],
    ['down from the last', 3, 'down', null],
    ['of the root, which has no siblings', -1, 'up', null],
  ] as const)('%s', (_name, index, direction, step) => {
    expect(siblingStep(siblings, index, direction)).toEqual(step);
  });
});

describe('dragStarted', () => {
  it.each([
    [5, 0, false],
    [3, 4, false],
    [6, 0, true],
    [-4.3, 4.3, true],
  ])('after moving (%d, %d): %s', (dx, dy, drag) => {
    expect(dragStarted({ x: 100, y: 100 }, 100 + dx, 100 + dy)).toBe(drag);
  });
});

describe('mapStatusText', () => {
  const idle = { error: '', saving: false, exported: false, loaded: false };
  it.each([
    ['a conflict', { ...idle, error: 'MAP_CONFLICT', saving: true, loaded: true }, false, '导图文件已在别处修改。可先导出当前导图，或重新载入。'],
    ['a conflict in English', { ...idle, error: 'CONFLICT_RECOVERY /r/.novel/maps/x', loaded: true }, true, 'The map changed on disk. Export your version or reload.'],
    ['another failure as it came', { ...idle, error: 'ACCESS', saving: true }, false, 'ACCESS'],
    ['saving', { ...idle, saving: true, exported: true, loaded: true }, false, '保存中…'],
    ['exported', { ...idle, exported: true, loaded: true }, true, 'Map exported'],
    ['loaded', { ...idle, loaded: true }, false, '调整已保存到作品文件夹'],
    ['loading', idle, true, 'Loading…'],
  ])('%s', (_name, state, en, text) => {
    expect(mapStatusText(state, en)).toBe(text);
  });
});
