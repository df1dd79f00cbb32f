// The analysis of one block of a manuscript: its words, its characters, and
// its headings and chapter lines, given the fenced code block (if any) that
// is open where the block starts. A block is whole lines, so a word, a
// grapheme cluster or a heading never straddles two blocks; only the fence
// state runs on from one block into the next.
//
// The patterns are those the core's book outline scans with, so the counts
// the page shows and the ones the core computes agree.

import type { Heading, HeadingLevel } from './analysis';

export interface AnalysedBlock {
  text: string;
  words: number;
  chars: number;
  newlines: number;
  // `from` and `line` relative to the block.
  headings: Heading[];
  // The fence marker (its run of backticks or tildes) in force at the block's
  // start and after its last line; empty outside a fenced code block.
  inFence: string;
  outFence: string;
}

const untitledHeading = '无题标题';

// Every Han character is a word; so is every maximal run of Latin letters and
// numbers, a Han numeral such as U+3007 included once a run has started.
const wordPattern = /\p{Script=Han}|[\p{Script=Latin}\p{N}]+/gu;

// Where code units and user-perceived characters may differ: characters
// beyond the basic plane, unpaired surrogates, combining marks, the zero
// width joiner and conjoining Hangul jamo.
const clusterPattern = /[\u{10000}-\u{10FFFF}\uD800-\uDFFF\p{M}\u200D\u1100-\u11FF\uA960-\uA97F\uD7B0-\uD7FF]/u;

const fencePattern = /^ {0,3}(`{3,}|~{3,})([^]*)$/u;
const headingPattern = /^ {0,3}(#{1,2})(?:[ \t]+([^]*))?$/u;
const closingSequence = /(?:^|[ \t])#+[ \t]*$/u;
const chapterPattern =
  /^[ \t\u3000]{0,3}第[〇零两一二三四五六七八九十百千万0-9０-９]+([卷部篇章节回])(?:[ \t\u3000·：:—-][^]{0,82})?[ \t\u3000]*$/u;
const volumeKinds = '卷部篇';
const blankPattern = /^\p{White_Space}*$/u;
const edgeSpace = /^\p{White_Space}+|\p{White_Space}+$/gu;

let segmenter: Intl.Segmenter | undefined;

export function countWords(text: string): number {
  wordPattern.lastIndex = 0;
  let words = 0;
  while (wordPattern.exec(text)) words++;
  return words;
}

export function countCharacters(text: string): number {
  if (!clusterPattern.test(text)) return text.length;
  segmenter ??= new Intl.Segmenter('zh', { granularity: 'grapheme' });
  // Only the stretches between sure cluster ends go through the segmenter:
  // some engines take time quadratic in the length of the text they segment,
  // and most of a manuscript is characters that stand alone anyway.
  let clusters = 0;
  let start = 0;
  for (let at = 1; at <= text.length; at++) {
    if (at < text.length && !surelyApart(text.charCodeAt(at - 1), text.charCodeAt(at))) continue;
    if (at - start === 1) {
      clusters++;
    } else {
      for (const _ of segmenter.segment(text.slice(start, at))) clusters++;
    }
    start = at;
  }
  return clusters;
}

// Two neighbours that no rule of cluster segmentation holds together: a line
// feed after anything but a carriage return, anything after a line feed, or
// two characters that each stand alone.
function surelyApart(before: number, after: number): boolean {
  return before === 0x0a || (after === 0x0a && before !== 0x0d) || (standsAlone(before) && standsAlone(after));
}

// Characters that never extend, prepend, join or pair: printable ASCII and
// Latin-1, Latin letters with their marks built in, Cyrillic letters, common
// punctuation, CJK punctuation, kana, ideographs, precomposed Hangul
// syllables and full-width forms.
function standsAlone(c: number): boolean {
  return (
    (c >= 0x20 && c <= 0x7e) ||
    (c >= 0xa0 && c <= 0x24f) ||
    (c >= 0x400 && c <= 0x482) ||
    (c >= 0x2010 && c <= 0x2027) ||
    (c >= 0x3000 && c <= 0x3029) ||
    (c >= 0x3041 && c <= 0x3096) ||
    (c >= 0x30a0 && c <= 0x30ff) ||
    (c >= 0x3400 && c <= 0x4dbf) ||
    (c >= 0x4e00 && c <= 0x9fff) ||
    (c >= 0xac00 && c <= 0xd7a3) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0xff01 && c <= 0xff5e)
  );
}

function trimWhiteSpace(text: string): string {
  return text.replace(edgeSpace, '');
}

function countNewlines(text: string): number {
  let n = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) n++;
  return n;
}

function headingTitle(rest: string | undefined): string {
  const title = trimWhiteSpace((rest ?? '').replace(closingSequence, ''));
  return title === '' ? untitledHeading : title;
}

// The first character after at most three of space, tab and U+3000: what a
// line must start with to be worth matching against the patterns.
function leadOf(line: string): string {
  let at = 0;
  while (at < 3 && (line[at] === ' ' || line[at] === '\t' || line[at] === '\u3000')) at++;
  return line.charAt(at);
}

// The headings of a block's lines and the fence marker after them.
export function outlineBlock(text: string, fence: string): { headings: Heading[]; outFence: string } {
  const headings: Heading[] = [];
  let marker = fence;
  let start = 0;
  for (let index = 0; ; index++) {
    const end = text.indexOf('\n', start);
    const line = text.slice(start, end < 0 ? text.length : end);
    const lead = leadOf(line);
    const fenceLine = lead === '`' || lead === '~' ? fencePattern.exec(line) : null;
    if (marker !== '') {
      if (fenceLine && fenceLine[1][0] === marker[0] && fenceLine[1].length >= marker.length && blankPattern.test(fenceLine[2])) {
        marker = '';
      }
    } else if (fenceLine) {
      // A backtick in the rest makes a backtick line no fence, as CommonMark
      // has it (it would be inline code).
      if (fenceLine[1][0] === '~' || !fenceLine[2].includes('`')) marker = fenceLine[1];
    } else if (lead === '#') {
      const heading = headingPattern.exec(line);
      if (heading) {
        const level = heading[1].length as HeadingLevel;
        headings.push({ from: start, line: index + 1, level, title: headingTitle(heading[2]) });
      }
    } else if (lead === '第') {
      const chapter = chapterPattern.exec(line);
      if (chapter) {
        const level: HeadingLevel = volumeKinds.includes(chapter[1]) ? 1 : 2;
        headings.push({ from: start, line: index + 1, level, title: trimWhiteSpace(line) });
      }
    }
    if (end < 0) break;
    start = end + 1;
  }
  return { headings, outFence: marker };
}

export function analyseBlock(text: string, fence: string): AnalysedBlock {
  const { headings, outFence } = outlineBlock(text, fence);
  return {
    text,
    words: countWords(text),
    chars: countCharacters(text),
    newlines: countNewlines(text),
    headings,
    inFence: fence,
    outFence,
  };
}
