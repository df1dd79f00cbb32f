// The preview of renumbering the chapters of every manuscript in a folder:
// the numbers run on from one manuscript to the next in tree order, so each
// is read and renumbered only after the one before it has answered.

import type { DocumentText } from '../document';
import type { Item } from '../items';
import type { TextEdit } from '../session/analysis';
import type { TidyResult, TidySample } from './tidy';

// One manuscript's share of a folder renumbering, as the core's folder
// cleanup takes it.
export interface ChapterEdits {
  at: Item;
  revision: string;
  edits: TextEdit[];
}

export interface FolderPreview {
  // No edits of its own: the first sample any manuscript gave, and the
  // number after the last chapter heading of the folder.
  result: TidyResult;
  chapters: ChapterEdits[];
  // The rel of the manuscript the sample comes from.
  sampleFile: string | null;
}

export async function previewFolder(
  members: readonly Item[],
  start: number,
  read: (at: Item) => Promise<DocumentText>,
  renumber: (source: string, start: number) => Promise<TidyResult>,
): Promise<FolderPreview> {
  const chapters: ChapterEdits[] = [];
  let sample: TidySample | null = null;
  let sampleFile: string | null = null;
  let number = start;
  for (const at of members) {
    const { revision, text } = await read(at);
    const reply = await renumber(text, number);
    number = reply.nextNumber;
    if (!sample && reply.sample) {
      sample = reply.sample;
      sampleFile = at.rel;
    }
    chapters.push({ at, revision, edits: reply.edits.map(({ from, to, insert }) => ({ from, to, text: insert })) });
  }
  return { result: { edits: [], sample, nextNumber: number }, chapters, sampleFile };
}
