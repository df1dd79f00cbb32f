// The four text cleanups of the open manuscript and the messages the tidy
// worker speaks.

export type TidyMode = 'corner' | 'curly' | 'blank' | 'renumber';

// In display order.
export const tidyModes: ReadonlyArray<{ mode: TidyMode; zh: string; en: string }> = [
  { mode: 'corner', zh: '引号转为「」', en: 'Corner quotes' },
  { mode: 'curly', zh: '引号转为“”', en: 'Curly quotes' },
  { mode: 'blank', zh: '清理多余空行', en: 'Trim blank lines' },
  { mode: 'renumber', zh: '章节号重排', en: 'Renumber chapters' },
];

// UTF-16 offsets of the source, ascending and not overlapping.
export interface TidyEdit {
  from: number;
  to: number;
  insert: string;
}

// The first change in its line: a few characters either side of it, before
// and after the change.
export interface TidySample {
  line: number;
  before: string;
  after: string;
}

export interface TidyResult {
  edits: TidyEdit[];
  sample: TidySample | null;
  // The number after the last chapter heading; the start when there is none.
  nextNumber: number;
}

export interface TidyRequest {
  source: string;
  mode: TidyMode;
  start: number;
}

export const firstNumber = 1;
export const lastNumber = 9999999;
export const invalidStart = 'INVALID_START';

// A chapter number to start from: a safe integer from 1 to 9999999.
export function isValidStart(start: number): boolean {
  return Number.isSafeInteger(start) && start >= firstNumber && start <= lastNumber;
}
