// The analysis worker's conversation: it applies each message at once and
// answers at most every 18 ms with the analysis after everything received so
// far. The reply timer is armed by the first message after a quiet moment and
// not restarted by later ones, so a steady stream of edits is still answered
// every 18 ms.
//
// A message that cannot be applied throws (the worker's error event reaches
// the page) and arms no reply.

import { AnalysisDocument } from './AnalysisDocument';
import { editOutOfRange, type AnalysisReply, type AnalysisRequest } from './analysis';

export const replyInterval = 18;

export class AnalysisReplies {
  private document: AnalysisDocument | null = null;
  private seq = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly post: (reply: AnalysisReply) => void) {}

  // Any message that is not "open" is an edit.
  receive(message: AnalysisRequest): void {
    if (message.type === 'open') {
      this.document = new AnalysisDocument(message.text);
    } else {
      if (!this.document) throw new Error(editOutOfRange);
      this.document.apply(message.edits);
    }
    this.seq = message.seq;
    this.timer ??= setTimeout(() => this.reply(), replyInterval);
  }

  private reply(): void {
    this.timer = undefined;
    if (this.document) this.post({ seq: this.seq, value: this.document.result() });
  }
}
