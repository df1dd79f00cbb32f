// The analysis of a manuscript and the messages the analysis worker speaks.
// The value's JSON form is what the core caches per saved revision.

export type HeadingLevel = 1 | 2;

// A heading line: `from` is the UTF-16 offset of the line's start, `line` its
// 1-based number.
export interface Heading {
  from: number;
  line: number;
  level: HeadingLevel;
  title: string;
}

export interface Analysis {
  words: number;
  characters: number;
  lines: number;
  headings: Heading[];
}

// Offsets are UTF-16 offsets into the text before the whole list applies,
// ascending and not overlapping.
export interface TextEdit {
  from: number;
  to: number;
  text: string;
}

export type AnalysisRequest =
  | { type: 'open'; seq: number; text: string }
  | { type: 'edit'; seq: number; edits: TextEdit[] };

export interface AnalysisReply {
  seq: number;
  value: Analysis;
}

// An edit that does not fit the text the worker holds.
export const editOutOfRange = '编辑位置超出当前版本';
