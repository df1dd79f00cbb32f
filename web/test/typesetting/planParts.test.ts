import { describe, expect, it } from 'vitest';
import { AnalysisDocument } from '../../src/session/AnalysisDocument';
import { planParts, type SplitMode } from '../../src/typesetting/planParts';

// The parts as [kind, title, group, volume], planned from a text's headings.
function plan(text: string, mode?: SplitMode) {
  const parts = planParts(new AnalysisDocument(text).result().headings, mode);
  const offsets = parts.map((p) => p.from);
  expect(offsets[0]).toBe(0);
  expect(offsets.every((from, i) => i === 0 || from > offsets[i - 1]!)).toBe(true);
  return parts.map((p) => [p.kind, p.title, p.group, p.volume]);
}

const novel = '第一卷 风起\n第一章 初见\n正文\n第二章 重逢\n正文\n# 后记\n';

describe('planParts', () => {
  it('a volume line, two chapter lines and an afterword are a volume with its parts', () => {
    expect(plan(novel)).toEqual([
      ['卷题', '第一卷 风起', 1, '第一卷 风起'],
      ['章节', '第一章 初见', 1, '第一卷 风起'],
      ['章节', '第二章 重逢', 1, '第一卷 风起'],
      ['附记', '后记', 1, '第一卷 风起'],
    ]);
  });

  it('text before the first heading is a preface at offset 0', () => {
    const parts = planParts(new AnalysisDocument('楔子\n' + novel).result().headings);
    expect(parts[0]).toEqual({ from: 0, title: '卷前文字', group: 0, volume: '', kind: '前言' });
    expect(parts[1]).toMatchObject({ from: 3, kind: '卷题', group: 1 });
    expect(parts).toHaveLength(5);
  });

  it('a book title at offset 0 comes before the volumes, and a titled part is a volume', () => {
    expect(plan('# 《长河》\n第一章 源\n# 《长河》第二部\n第二章 流\n')).toEqual([
      ['书名', '《长河》', 0, ''],
      ['章节', '第一章 源', 0, ''],
      ['卷题', '《长河》第二部', 1, '《长河》第二部'],
      ['章节', '第二章 流', 1, '《长河》第二部'],
    ]);
  });

  it.each<[string, SplitMode]>([
    ['in levels mode', 'levels'],
    ['in novel mode without chapter titles', 'novel'],
  ])('levels make volumes of level 1 %s', (_name, mode) => {
    expect(plan('# 上\n## 一\n## 二\n# 下\n## 三\n', mode)).toEqual([
      ['卷题', '上', 1, '上'],
      ['章节', '一', 1, '上'],
      ['章节', '二', 1, '上'],
      ['卷题', '下', 2, '下'],
      ['章节', '三', 2, '下'],
    ]);
  });

  it('levels mode ignores chapter titles', () => {
    expect(plan('# 第一卷\n## 第一章\n', 'levels')).toEqual([
      ['卷题', '第一卷', 1, '第一卷'],
      ['章节', '第一章', 1, '第一卷'],
    ]);
  });

  it.each<[string, SplitMode]>([
    ['levels', 'levels'],
    ['novel', 'novel'],
  ])('with only level-1 headings every heading is a chapter of group 0 (%s)', (_name, mode) => {
    expect(plan('# 甲\n# 乙\n', mode)).toEqual([
      ['章节', '甲', 0, ''],
      ['章节', '乙', 0, ''],
    ]);
  });

  it('without headings the plan is one preface', () => {
    expect(plan('只有正文')).toEqual([['前言', '卷前文字', 0, '']]);
  });
});
