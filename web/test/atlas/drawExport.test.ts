import { describe, expect, it } from 'vitest';
import { answerExport, drawExport, xmlText, type ExportNode } from '../../src/atlas/drawExport';
import { initialCollapsed } from '../../src/atlas/mapView';
import { makeNode, type OutlineNode } from '../../src/atlas/outline';
import { xmllintErrors } from '../xmllint.mjs';

const n = (label: string, ...children: OutlineNode[]): OutlineNode => ({ ...makeNode(label, label, 'section'), children });
const head = '<?xml version="1.0" encoding="UTF-8"?>\n';
const font = 'font-family="PingFang SC,Microsoft YaHei,sans-serif" font-size="14"';

describe('xmlText', () => {
  it.each([
    ['markup characters', 'a & b < c > d " e \' f', 'a &amp; b &lt; c &gt; d &quot; e &apos; f'],
    ['an entity is escaped again', '&amp;', '&amp;amp;'],
    ['a bell and other controls go', 'a\u0007b\u0000c\u000bd\u000ce\u001ff', 'abcdef'],
    ['tab, line feed and carriage return stay', 'a\tb\nc\rd', 'a\tb\nc\rd'],
    ['a lone high surrogate goes', 'a\ud83db', 'ab'],
    ['a lone low surrogate goes', 'a\ude00b\ud83d', 'ab'],
    ['a surrogate pair stays', '😀\ud83d\ud83d😀', '😀😀'],
    ['U+FFFE and U+FFFF go, U+FFFD stays', '\ufffe\uffff\ufffd', '\ufffd'],
  ])('%s', (_name, text, written) => {
    expect(xmlText(text)).toBe(written);
  });
});

describe('drawExport', () => {
  it('draws a one-node map as a 280 by 101 picture with one dark box', () => {
    expect(drawExport(n('书'), 'svg')).toBe(
      head +
        '\n' +
        '<svg xmlns="http://www.w3.org/2000/svg" width="280" height="101" viewBox="0 0 280 101"><title>书</title><rect width="100%" height="100%" fill="#fafafa"/>\n' +
        '<rect x="30" y="30" width="220" height="39" rx="7" fill="#292929" stroke="#d3d3d3"/>\n' +
        `<text x="40" y="52" ${font} fill="#fff">书</text>\n` +
        '</svg>',
    );
  });

  it('draws the curves first, then every box with its lines', () => {
    const tree = n('Book & <Co>', n('a'.repeat(26)), n(''));
    expect(drawExport(tree, 'svg')).toBe(
      head +
        '\n' +
        '<svg xmlns="http://www.w3.org/2000/svg" width="545" height="169" viewBox="0 0 545 169"><title>Book &amp; &lt;Co&gt;</title><rect width="100%" height="100%" fill="#fafafa"/>\n' +
        '<path d="M250 87.25 C272.5 87.25 272.5 57 295 57" fill="none" stroke="#a0a0a0" stroke-width="1.4"/>\n' +
        '<path d="M250 87.25 C272.5 87.25 272.5 117.5 295 117.5" fill="none" stroke="#a0a0a0" stroke-width="1.4"/>\n' +
        '<rect x="30" y="67.75" width="220" height="39" rx="7" fill="#292929" stroke="#d3d3d3"/>\n' +
        `<text x="40" y="89.75" ${font} fill="#fff">Book &amp; &lt;Co&gt;</text>\n` +
        '<rect x="295" y="30" width="220" height="54" rx="7" fill="#fff" stroke="#d3d3d3"/>\n' +
        `<text x="305" y="52" ${font} fill="#292929">${'a'.repeat(25)}</text>\n` +
        `<text x="305" y="70" ${font} fill="#292929">a</text>\n` +
        '<rect x="295" y="98" width="220" height="39" rx="7" fill="#fff" stroke="#d3d3d3"/>\n' +
        `<text x="305" y="120" ${font} fill="#292929"/>\n` +
        '</svg>',
    );
  });

  it('writes OPML and FreeMind on one line with every outline and node closed by its own tag', () => {
    const tree = n('长河 "上"', n('第一章', n("It's")), n('尾声'));
    expect(drawExport(tree, 'opml')).toBe(
      head +
        '<opml version="2.0"><head><title>长河 &quot;上&quot;</title></head><body>' +
        '<outline text="长河 &quot;上&quot;"><outline text="第一章"><outline text="It&apos;s"></outline></outline><outline text="尾声"></outline></outline>' +
        '</body></opml>',
    );
    expect(drawExport(tree, 'mm')).toBe(
      head +
        '<map version="1.0.1">' +
        '<node TEXT="长河 &quot;上&quot;"><node TEXT="第一章"><node TEXT="It&apos;s"></node></node><node TEXT="尾声"></node></node>' +
        '</map>',
    );
    expect(drawExport(n('x'), 'anything else')).toBe(drawExport(n('x'), 'mm'));
  });

  it('draws branches that are folded on screen', () => {
    const tree = n('root', n('a', n('a1', n('a11', n('a111')))));
    expect(initialCollapsed(tree).size).toBe(2);
    const svg = drawExport(tree, 'svg');
    expect(svg.match(/<rect x=/g)).toHaveLength(5);
    expect(svg).toContain('>a111</text>');
  });

  it('writes well-formed XML in every format whatever the labels hold', () => {
    const nasty = n(
      'Tom & "Jerry" <b>\'s',
      n('bell\u0007 and \ud800 lone \udfff surrogates'),
      n('tab\tand\nline\r\nends', n('')),
      n('😀 ]]> <!-- --> &#0; \ufffe\uffff'),
      n('\u0000'),
    );
    for (const format of ['svg', 'opml', 'mm']) {
      const text = drawExport(nasty, format);
      expect(xmllintErrors(text), format).toBe('');
      expect(text.endsWith('\n'), format).toBe(false);
    }
    expect(xmllintErrors('<a>&</a>')).not.toBe('');
  });

  it('walks a deep tree without recursion', () => {
    let node: ExportNode = n('leaf');
    for (let i = 0; i < 50_000; i += 1) node = { id: `n${i}`, label: 'n', children: [node] };
    expect(drawExport(node, 'opml').match(/<\/outline>/g)).toHaveLength(50_001);
  });
});

describe('answerExport', () => {
  it('answers the text, or the failure as a text', () => {
    expect(answerExport({ root: n('x'), format: 'mm' })).toEqual({
      ok: true,
      content: head + '<map version="1.0.1"><node TEXT="x"></node></map>',
    });
    const broken = JSON.parse('{"id":"x","label":"x","children":null}') as ExportNode;
    const reply = answerExport({ root: broken, format: 'opml' });
    expect(reply.ok).toBe(false);
    expect(reply.ok ? '' : reply.message).toMatch(/^TypeError: /);
  });
});
