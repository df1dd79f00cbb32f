// A manuscript held as blocks of whole lines, each with its own counts and
// headings, so that an edit re-analyses only the blocks it touches, the block
// after them, and the blocks whose fence state it changes.
//
// Promised: after any sequence of edits `result` equals the analysis of the
// text built from scratch, as long as the blocks' character counts add up
// (they do for every text whose grapheme clusters and code units agree
// outside the blocks that need segmenting). An edit list that does not fit
// the text fails whole and changes nothing.

import { analyseBlock, outlineBlock, type AnalysedBlock } from './analyseBlock';
import { editOutOfRange, type Analysis, type Heading, type TextEdit } from './analysis';

const blockLineBreaks = 256;
const blockUnits = 16384;

// Cuts after a line break once a block holds 256 line breaks or spans 16,384
// code units; a longer line stays whole. The rest is the last block, empty
// only when it is the only one.
export function splitBlocks(text: string): string[] {
  const blocks: string[] = [];
  let start = 0;
  let breaks = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
    breaks++;
    if (breaks >= blockLineBreaks || at + 1 - start >= blockUnits) {
      blocks.push(text.slice(start, at + 1));
      start = at + 1;
      breaks = 0;
    }
  }
  if (start < text.length || blocks.length === 0) blocks.push(text.slice(start));
  return blocks;
}

function analyseRun(texts: string[], fence: string): AnalysedBlock[] {
  const blocks: AnalysedBlock[] = [];
  let marker = fence;
  for (const text of texts) {
    const block = analyseBlock(text, marker);
    blocks.push(block);
    marker = block.outFence;
  }
  return blocks;
}

export class AnalysisDocument {
  private blocks: AnalysedBlock[];

  constructor(text: string) {
    this.blocks = analyseRun(splitBlocks(text), '');
  }

  get length(): number {
    let length = 0;
    for (const block of this.blocks) length += block.text.length;
    return length;
  }

  // Where each block ends, as an offset into the text.
  blockEnds(): number[] {
    const ends: number[] = [];
    let end = 0;
    for (const block of this.blocks) ends.push((end += block.text.length));
    return ends;
  }

  // The block holding an offset and the offset within it; an offset on the
  // boundary of two blocks belongs to the end of the earlier one.
  locate(offset: number): { block: number; offset: number } {
    let rest = offset;
    for (let i = 0; i < this.blocks.length; i++) {
      const length = this.blocks[i]!.text.length;
      if (length >= rest) return { block: i, offset: rest };
      rest -= length;
    }
    throw new Error(editOutOfRange);
  }

  apply(edits: readonly TextEdit[]): void {
    this.check(edits);
    // From the last edit to the first, so the earlier offsets stay valid.
    for (let i = edits.length - 1; i >= 0; i--) this.replace(edits[i]!);
  }

  result(): Analysis {
    let words = 0;
    let characters = 0;
    let newlines = 0;
    let offset = 0;
    const headings: Heading[] = [];
    for (const block of this.blocks) {
      for (const h of block.headings) {
        headings.push({ from: h.from + offset, line: h.line + newlines, level: h.level, title: h.title });
      }
      words += block.words;
      characters += block.chars;
      newlines += block.newlines;
      offset += block.text.length;
    }
    return { words, characters, lines: newlines + 1, headings };
  }

  // Edits must lie within the text, ascending and apart: anything else would
  // be applied to the wrong places and corrupt every later count.
  private check(edits: readonly TextEdit[]): void {
    if (!Array.isArray(edits)) throw new Error(editOutOfRange);
    let floor = 0;
    for (const edit of edits) {
      const fits =
        typeof edit === 'object' && edit !== null &&
        Number.isInteger(edit.from) && Number.isInteger(edit.to) && typeof edit.text === 'string' &&
        floor <= edit.from && edit.from <= edit.to;
      if (!fits) throw new Error(editOutOfRange);
      floor = edit.to;
    }
    if (floor > this.length) throw new Error(editOutOfRange);
  }

  private replace(edit: TextEdit): void {
    const blocks = this.blocks;
    const from = this.locate(edit.from);
    const to = this.locate(edit.to);
    // Taking the next block along keeps every block but the last ending with
    // a line break, whatever the edit leaves at its end.
    const last = to.block + 1 < blocks.length ? to.block + 1 : to.block;
    const text =
      blocks[from.block]!.text.slice(0, from.offset) +
      edit.text +
      blocks[to.block]!.text.slice(to.offset) +
      (last > to.block ? blocks[last]!.text : '');
    const fence = from.block > 0 ? blocks[from.block - 1]!.outFence : '';
    const fresh = analyseRun(splitBlocks(text), fence);
    this.blocks = blocks.slice(0, from.block).concat(fresh, blocks.slice(last + 1));

    // A fence opened or closed by the edit runs on until a block already
    // starts in the state it now gets; only the headings change there.
    let marker = fresh[fresh.length - 1]!.outFence;
    for (let i = from.block + fresh.length; i < this.blocks.length; i++) {
      const block = this.blocks[i]!;
      if (block.inFence === marker) break;
      const outline = outlineBlock(block.text, marker);
      this.blocks[i] = { ...block, headings: outline.headings, inFence: marker, outFence: outline.outFence };
      marker = outline.outFence;
    }
  }
}
