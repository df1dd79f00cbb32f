// What the workbench uses of the open manuscript (`ManuscriptSession`)
// beyond what the workspace controller needs: its editor's state and
// commands, its revision, reading mode, jumps, analysis and whether it is
// frozen or composing. Tests hand in stand-ins.

import type { EditorState, Transaction, TransactionSpec } from '@codemirror/state';
import type { Analysis } from '../session/analysis';
import type { OpenManuscript } from '../workspace/road';

export interface BenchView {
  readonly state: EditorState;
  dispatch(tr: Transaction): void;
  dispatch(...specs: TransactionSpec[]): void;
  focus(): void;
  requestMeasure(): void;
  readonly contentDOM: {
    setAttribute(name: string, value: string): void;
    contains(node: Node | null): boolean;
  };
}

export interface BenchSession extends OpenManuscript {
  readonly revision: string;
  readonly view: BenchView;
  readonly inComposition: boolean;
  readonly frozen: boolean;
  // Read-only reading view on or off.
  preview(on: boolean): void;
  // Moves the caret to the offset, scrolls it into view and focuses.
  jump(offset: number): void;
  analysis(): Promise<Analysis>;
}
