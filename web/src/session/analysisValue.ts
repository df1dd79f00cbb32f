// The counts and headings of a manuscript as the analysis worker answers them
// and as `cache_analysis` stores them, and the messages to and from the
// worker.

import type { Edit } from '../editor/changesToEdits';

export interface Heading {
  from: number;
  line: number;
  level: number;
  title: string;
}

export interface AnalysisValue {
  words: number;
  characters: number;
  lines: number;
  headings: Heading[];
}

// Any type but "open" is taken as an edit.
export type AnalysisRequest = { type: 'open'; seq: number; text: string } | { type: 'edit'; seq: number; edits: Edit[] };

export interface AnalysisReply {
  seq: number;
  value: AnalysisValue;
}
