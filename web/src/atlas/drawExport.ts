// The texts of an exported mind map: an SVG picture laid out as on screen
// (with every branch unfolded), an OPML 2.0 outline, or a FreeMind map. The
// bytes are fixed: the XML declaration on a line of its own; in SVG an empty
// line and then one element per line, the outline formats on one line;
// attributes in a fixed order in double quotes; elements without content
// self-closed, except `outline` and `node`, which are always closed by their
// own tag; no line feed at the end. Every label passes `xmlText`, so the
// writer's text can never break the markup.
//
// Only `id`, `label` and `children` of the nodes are read. No recursion: a
// deep tree is walked with explicit stacks.

import { decimal, depthOf, edgePath, layoutMap, type MapNode, type PlacedNode } from './layout';

export type ExportFormat = 'svg' | 'opml' | 'mm';

export type ExportNode = MapNode;

const declaration = '<?xml version="1.0" encoding="UTF-8"?>\n';
const fontFamily = 'PingFang SC,Microsoft YaHei,sans-serif';

// Characters XML 1.0 cannot hold are dropped (C0 controls but tab, line
// feed and carriage return; U+FFFE, U+FFFF; unpaired surrogates); the five
// markup characters are escaped, "&" first.
export function xmlText(text: string): string {
  let kept = '';
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        kept += text[i]! + text[i + 1]!;
        i += 1;
      }
      continue;
    }
    if (unit >= 0xdc00 && unit <= 0xdfff) continue;
    if (unit < 0x20 && unit !== 0x09 && unit !== 0x0a && unit !== 0x0d) continue;
    if (unit === 0xfffe || unit === 0xffff) continue;
    kept += text[i]!;
  }
  return kept
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&apos;');
}

type Attributes = readonly (readonly [name: string, value: string])[];

function open(name: string, attributes: Attributes): string {
  return `<${name}${attributes.map(([key, value]) => ` ${key}="${value}"`).join('')}`;
}

function element(name: string, attributes: Attributes, content = ''): string {
  return content === '' ? `${open(name, attributes)}/>` : `${open(name, attributes)}>${content}</${name}>`;
}

export function drawExport(root: ExportNode, format: string): string {
  switch (format) {
    case 'svg':
      return declaration + '\n' + svgLines(root).join('\n');
    case 'opml': {
      const title = element('title', [], xmlText(root.label));
      const body = nested(root, (node) => open('outline', [['text', xmlText(node.label)]]) + '>', '</outline>');
      return `${declaration}<opml version="2.0"><head>${title}</head><body>${body}</body></opml>`;
    }
    default: {
      const body = nested(root, (node) => open('node', [['TEXT', xmlText(node.label)]]) + '>', '</node>');
      return `${declaration}<map version="1.0.1">${body}</map>`;
    }
  }
}

function svgLines(root: ExportNode): string[] {
  const layout = layoutMap(root, new Set());
  const w = decimal(layout.width);
  const h = decimal(layout.height);
  const lines = [
    open('svg', [
      ['xmlns', 'http://www.w3.org/2000/svg'],
      ['width', w],
      ['height', h],
      ['viewBox', `0 0 ${w} ${h}`],
    ]) +
      '>' +
      element('title', [], xmlText(root.label)) +
      element('rect', [
        ['width', '100%'],
        ['height', '100%'],
        ['fill', '#fafafa'],
      ]),
  ];
  // In pre-order a node's parent is the last box placed one level up; ids
  // are not trusted to be unique in a tree that arrives by message.
  const lastAtDepth: PlacedNode<ExportNode>[] = [];
  for (const placed of layout.nodes) {
    const depth = depthOf(placed);
    lastAtDepth[depth] = placed;
    const parent = depth > 0 ? lastAtDepth[depth - 1] : undefined;
    if (!parent) continue;
    lines.push(
      element('path', [
        ['d', edgePath(parent, placed)],
        ['fill', 'none'],
        ['stroke', '#a0a0a0'],
        ['stroke-width', '1.4'],
      ]),
    );
  }
  layout.nodes.forEach((placed, i) => {
    const isRoot = i === 0;
    lines.push(
      element('rect', [
        ['x', decimal(placed.x)],
        ['y', decimal(placed.y)],
        ['width', decimal(placed.w)],
        ['height', decimal(placed.h)],
        ['rx', '7'],
        ['fill', isRoot ? '#292929' : '#fff'],
        ['stroke', '#d3d3d3'],
      ]),
    );
    placed.lines.forEach((line, k) => {
      lines.push(
        element(
          'text',
          [
            ['x', decimal(placed.x + 10)],
            ['y', decimal(placed.y + 22 + 18 * k)],
            ['font-family', fontFamily],
            ['font-size', '14'],
            ['fill', isRoot ? '#fff' : '#292929'],
          ],
          xmlText(line),
        ),
      );
    });
  });
  lines.push('</svg>');
  return lines;
}

// A node's element around its children's, in pre-order, with explicit
// closing tags.
function nested(root: ExportNode, opening: (node: ExportNode) => string, closing: string): string {
  const parts: string[] = [];
  const stack: (ExportNode | null)[] = [root];
  for (let item = stack.pop(); item !== undefined; item = stack.pop()) {
    if (item === null) {
      parts.push(closing);
      continue;
    }
    parts.push(opening(item));
    stack.push(null);
    for (let i = item.children.length - 1; i >= 0; i -= 1) stack.push(item.children[i]!);
  }
  return parts.join('');
}

// One message to the export worker and its one answer.
export interface ExportRequest {
  readonly root: ExportNode;
  readonly format: ExportFormat;
}

export type ExportReply = { readonly ok: true; readonly content: string } | { readonly ok: false; readonly message: string };

export function answerExport(request: ExportRequest): ExportReply {
  try {
    return { ok: true, content: drawExport(request.root, request.format) };
  } catch (error) {
    return { ok: false, message: String(error) };
  }
}
