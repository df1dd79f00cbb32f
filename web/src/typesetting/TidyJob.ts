// The tidy worker of one cleanup preview. A preview sends its requests one
// after another (a folder renumbering sends one per manuscript) and each is
// answered by one reply. The worker's error event (a start out of range, a
// failure inside the worker) fails the request with "PREVIEW_FAILED".
//
// `end` terminates the worker; a request still waiting fails then, and
// nothing the worker might still send is used.

import { startTidyWorker } from './startTidyWorker';
import type { TidyRequest, TidyResult } from './tidy';

export const previewFailedCode = 'PREVIEW_FAILED';

interface Waiting {
  resolve(result: TidyResult): void;
  reject(reason: string): void;
}

export class TidyJob {
  private readonly worker: Worker;
  private waiting: Waiting | null = null;
  private ended = false;

  constructor(start: () => Worker = startTidyWorker) {
    this.worker = start();
    this.worker.addEventListener('message', (event: MessageEvent<TidyResult>) => this.settle((w) => w.resolve(event.data)));
    this.worker.addEventListener('error', (event) => {
      event.preventDefault();
      this.settle((w) => w.reject(previewFailedCode));
    });
    this.worker.addEventListener('messageerror', () => this.settle((w) => w.reject(previewFailedCode)));
  }

  run(request: TidyRequest): Promise<TidyResult> {
    if (this.ended) return Promise.reject(previewFailedCode);
    if (this.waiting) return Promise.reject(new Error('one tidy request at a time'));
    return new Promise((resolve, reject) => {
      this.waiting = { resolve, reject };
      this.worker.postMessage(request);
    });
  }

  end(): void {
    if (this.ended) return;
    this.ended = true;
    this.worker.terminate();
    this.settle((w) => w.reject(previewFailedCode));
  }

  private settle(step: (waiting: Waiting) => void): void {
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting) step(waiting);
  }
}
