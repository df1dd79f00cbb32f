// The plan of a chapter split: where each part of the manuscript begins, its
// title, and the volume it falls in, made from the analysis headings. The
// plan always begins at offset 0 and its offsets strictly increase, as the
// core's split requires.

import type { Heading } from '../session/analysis';

export type SplitMode = 'novel' | 'levels';

export type PartKind = '前言' | '卷题' | '书名' | '附记' | '章节';

export interface PlannedPart {
  from: number;
  title: string;
  // The volume number: 0 before the first volume, then 1, 2, …
  group: number;
  // The current volume's title, empty before the first.
  volume: string;
  kind: PartKind;
}

const preambleTitle = '卷前文字';

const numerals = '[〇零两一二三四五六七八九十百千万0-9０-９]+';
const chapterTitle = new RegExp(`^第${numerals}[章节回]`, 'u');
const volumeTitle = new RegExp(`^(?:《[^》]+》[\\p{White_Space}·•—-]*)?第${numerals}[部卷篇]`, 'u');

export function planParts(headings: readonly Heading[], mode: SplitMode = 'novel'): PlannedPart[] {
  const novel = mode === 'novel' && headings.some((h) => chapterTitle.test(h.title));
  // Without chapter titles, levels decide: level 1 opens a volume when there
  // is any level 2 to fall in it.
  const levels = !novel && headings.some((h) => h.level === 2);
  const parts: PlannedPart[] = [];
  let group = 0;
  let volume = '';
  if (headings.length === 0 || headings[0]!.from !== 0) {
    parts.push({ from: 0, title: preambleTitle, group, volume, kind: '前言' });
  }
  for (const heading of headings) {
    const opensVolume = novel ? volumeTitle.test(heading.title) : levels && heading.level === 1;
    let kind: PartKind = '章节';
    if (opensVolume) {
      volume = heading.title;
      group++;
      kind = '卷题';
    } else if (novel && !chapterTitle.test(heading.title)) {
      kind = group === 0 && heading.from === 0 ? '书名' : '附记';
    }
    parts.push({ from: heading.from, title: heading.title, group, volume, kind });
  }
  return parts;
}
