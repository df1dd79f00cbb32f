import { describe, expect, it } from 'vitest';
import { edgePath, layoutMap, wrapLabel } from '../../src/atlas/layout';
import { makeNode, type OutlineNode } from '../../src/atlas/outline';

const n = (label: string, ...children: OutlineNode[]): OutlineNode => ({ ...makeNode(label, label, 'section'), children });
const box = (placed: { x: number; y: number; w: number; h: number }) => [placed.x, placed.y, placed.w, placed.h];

describe('wrapLabel', () => {
  it.each([
    ['an empty label is one empty line', '', ['']],
    ['25 ASCII characters fit a line', 'a'.repeat(25), ['a'.repeat(25)]],
    ['the 26th starts a new line', 'a'.repeat(26), ['a'.repeat(25), 'a']],
    ['14 other characters fit a line', '章'.repeat(14), ['章'.repeat(14)]],
    ['the 15th starts a new line', '章'.repeat(29), ['章'.repeat(14), '章'.repeat(14), '章']],
    ['mixed widths add up', 'ab' + '章'.repeat(13) + 'c', ['ab' + '章'.repeat(13), 'c']],
    ['and break where the sum passes 199', 'abc' + '章'.repeat(13), ['abc' + '章'.repeat(12), '章']],
    ['a character outside the BMP is one glyph', '😀'.repeat(15), ['😀'.repeat(14), '😀']],
    ['a tab counts as wide', '\t'.repeat(15), ['\t'.repeat(14), '\t']],
  ])('%s', (_name, label, lines) => {
    expect(wrapLabel(label)).toEqual(lines);
  });
});

describe('layoutMap', () => {
  it('lays one node out at the margins', () => {
    const layout = layoutMap(n('书'), new Set());
    expect(layout.nodes.map(box)).toEqual([[30, 30, 220, 39]]);
    expect([layout.width, layout.height]).toEqual([280, 101]);
  });

  it('centres a parent on its first and last child', () => {
    const layout = layoutMap(n('root', n('a'), n('b')), new Set());
    expect(layout.nodes.map(box)).toEqual([
      [30, 56.5, 220, 39],
      [295, 30, 220, 39],
      [295, 83, 220, 39],
    ]);
    expect([layout.width, layout.height]).toEqual([545, 154]);
    expect(layout.nodes.map((placed) => placed.parent)).toEqual([null, 'root', 'root']);
  });

  it('never puts a parent above where it started, and makes room for a tall one', () => {
    const tall = '章'.repeat(50);
    const layout = layoutMap(n('root', n(tall, n('x')), n('after')), new Set());
    expect(layout.nodes.map(box)).toEqual([
      [30, 94.75, 220, 39],
      [295, 30, 220, 90],
      [560, 30, 220, 39],
      [295, 134, 220, 39],
    ]);
    expect(layout.nodes[1]!.lines).toHaveLength(4);
    expect([layout.width, layout.height]).toEqual([810, 205]);
  });

  it('grows lines by 18 and places children of deeper nodes further right', () => {
    const layout = layoutMap(n('root', n('a', n('a1', n('a11')))), new Set());
    expect(layout.nodes.map((placed) => placed.x)).toEqual([30, 295, 560, 825]);
    expect(layoutMap(n('a'.repeat(26)), new Set()).nodes[0]!.h).toBe(54);
  });

  it('leaves out the children of collapsed nodes', () => {
    const tree = n('root', n('a', n('a1'), n('a2')), n('b'));
    const layout = layoutMap(tree, new Set(['a']));
    expect(layout.nodes.map((placed) => placed.node.id)).toEqual(['root', 'a', 'b']);
    expect(layout.nodes.map(box)).toEqual([
      [30, 56.5, 220, 39],
      [295, 30, 220, 39],
      [295, 83, 220, 39],
    ]);
    expect(layout.width).toBe(545);
  });

  it('lays out a chain deeper than the call stack', () => {
    let node = n('leaf');
    for (let i = 0; i < 50_000; i += 1) node = { ...n(`n${i}`), children: [node] };
    const layout = layoutMap(node, new Set());
    expect(layout.nodes).toHaveLength(50_001);
    expect(layout.height).toBe(101);
  });
});

describe('edgePath', () => {
  it("joins the parent's right middle to the child's left middle in shortest numbers", () => {
    const [root, a, b] = layoutMap(n('root', n('a'), n('b')), new Set()).nodes;
    expect(edgePath(root!, a!)).toBe('M250 76 C272.5 76 272.5 49.5 295 49.5');
    expect(edgePath(root!, b!)).toBe('M250 76 C272.5 76 272.5 102.5 295 102.5');
  });
});
