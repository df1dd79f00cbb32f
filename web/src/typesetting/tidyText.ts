// The text cleanups: each computes the edits that turn the source into its
// cleaned form, never touching a protected stretch (code, raw HTML, link
// destinations and titles, escapes), and keeps the first edit as a sample.
// Pure and synchronous; the tidy worker runs it off the page's thread.

import { ProtectedCursor, protectedRanges } from './protectedRanges';
import {
  firstNumber,
  invalidStart,
  isValidStart,
  type TidyEdit,
  type TidyMode,
  type TidyResult,
  type TidySample,
} from './tidy';

const sampleContext = 14;
const sampleRange = 30;

const blankRun = /[ \t\u3000\r]*/y;
const chapterHeading = / {0,3}#{1,2}[ \t]+第([〇零两一二三四五六七八九十百千万0-9０-９]+)[章节回]/uy;
const quoteMark = /["“”「」『』‘’]/g;
const asciiLetter = /[A-Za-z]/;

interface Line {
  from: number;
  // Before the line break, if any.
  to: number;
  broken: boolean;
}

// The lines split at "\n"; a final "\n" ends the walk without starting an
// empty last line.
function linesOf(source: string): Line[] {
  const lines: Line[] = [];
  let from = 0;
  for (let end = source.indexOf('\n'); end >= 0; end = source.indexOf('\n', from)) {
    lines.push({ from, to: end, broken: true });
    from = end + 1;
  }
  if (from < source.length || lines.length === 0) lines.push({ from, to: source.length, broken: false });
  return lines;
}

function lastCharacters(text: string, count: number): string {
  return Array.from(text).slice(-count).join('');
}

function firstCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('');
}

// Collects proposed changes; only those that change something become edits.
class Changes {
  readonly edits: TidyEdit[] = [];
  sample: TidySample | null = null;

  constructor(private readonly source: string) {}

  propose(from: number, to: number, insert: string): void {
    if (this.source.slice(from, to) === insert) return;
    this.edits.push({ from, to, insert });
    this.sample ??= this.sampleOf(from, to, insert);
  }

  // The context comes from the line the change starts in.
  private sampleOf(from: number, to: number, insert: string): TidySample {
    const source = this.source;
    const lineFrom = from === 0 ? 0 : source.lastIndexOf('\n', from - 1) + 1;
    const lineEnd = source.indexOf('\n', from);
    const lineTo = lineEnd < 0 ? source.length : lineEnd;
    let line = 1;
    for (let at = source.indexOf('\n'); at >= 0 && at < lineFrom; at = source.indexOf('\n', at + 1)) line++;
    // Windows of twice as many units hold at least as many characters.
    const prefix = lastCharacters(source.slice(Math.max(lineFrom, from - 2 * sampleContext), from), sampleContext);
    const suffix = firstCharacters(source.slice(to, Math.min(lineTo, to + 2 * sampleContext)), sampleContext);
    const range = firstCharacters(source.slice(from, Math.min(to, from + 2 * sampleRange)), sampleRange);
    return { line, before: prefix + range + suffix, after: prefix + insert + suffix };
  }
}

function isBlank(source: string, line: Line): boolean {
  blankRun.lastIndex = line.from;
  blankRun.exec(source);
  return blankRun.lastIndex >= line.to;
}

// Every blank line that follows another blank line goes, with its line break.
function trimBlankLines(source: string, guard: ProtectedCursor, changes: Changes): void {
  let previousBlank = false;
  for (const line of linesOf(source)) {
    const blank =
      isBlank(source, line) &&
      // An empty line is one character wide here, so one inside code counts.
      !guard.overlaps(line.from, Math.max(line.to, line.from + 1));
    if (blank && previousBlank) changes.propose(line.from, line.broken ? line.to + 1 : line.to, '');
    previousBlank = blank;
  }
}

// Chapter headings numbered on from the start, whether they change or not.
function renumberChapters(source: string, start: number, guard: ProtectedCursor, changes: Changes): number {
  let number = start;
  for (const line of linesOf(source)) {
    chapterHeading.lastIndex = line.from;
    const match = chapterHeading.exec(source);
    if (!match || guard.overlaps(line.from, line.from + match[0].length)) continue;
    const to = line.from + match[0].length - 1;
    changes.propose(to - match[1].length, to, String(number));
    number++;
  }
  return number;
}

// The depth of double quotes runs through the whole text: a quotation may
// span paragraphs. The straight single quote is never touched.
function convertQuotes(source: string, corner: boolean, guard: ProtectedCursor, changes: Changes): void {
  const [openDouble, closeDouble, openSingle, closeSingle] = corner ? ['「', '」', '『', '』'] : ['“', '”', '‘', '’'];
  let depth = 0;
  for (const match of source.matchAll(quoteMark)) {
    const at = match.index;
    const c = match[0];
    if (guard.overlaps(at, at + 1)) continue;
    if (c === '"' || c === '“' || c === '”' || c === '「' || c === '」') {
      const opens = c === '“' || c === '「' || (c === '"' && depth === 0);
      depth = opens ? depth + 1 : Math.max(0, depth - 1);
      changes.propose(at, at + 1, opens ? openDouble : closeDouble);
    } else {
      const apostrophe = c === '’' && asciiLetter.test(source.charAt(at - 1)) && asciiLetter.test(source.charAt(at + 1));
      if (apostrophe) continue;
      const opens = c === '『' || c === '‘';
      changes.propose(at, at + 1, opens ? openSingle : closeSingle);
    }
  }
}

export function tidyText(source: string, mode: TidyMode, start = firstNumber): TidyResult {
  if (!isValidStart(start)) throw new Error(invalidStart);
  const guard = new ProtectedCursor(protectedRanges(source));
  const changes = new Changes(source);
  let nextNumber = start;
  if (mode === 'blank') {
    trimBlankLines(source, guard, changes);
  } else if (mode === 'renumber') {
    nextNumber = renumberChapters(source, start, guard, changes);
  } else {
    // Any other mode converts quotes: corner brackets for "corner", curly
    // quotes otherwise.
    convertQuotes(source, mode === 'corner', guard, changes);
  }
  return { edits: changes.edits, sample: changes.sample, nextNumber };
}
