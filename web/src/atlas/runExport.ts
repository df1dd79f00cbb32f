// One export in a worker of its own: the worker is started for this one
// map, sent one message, and ended when it answers, fails, or its owner
// gives up (the map went away). A failure rejects with a text, as a command
// failure does, ready for the map's status line: the worker's own message,
// or, when it gives none, the page's text in the interface language.

import type { ExportFormat, ExportNode, ExportReply, ExportRequest } from './drawExport';
import { say, texts } from './texts';

// The part of a worker an export uses; a real module worker has it.
export interface ExportWorker {
  postMessage(message: ExportRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<ExportReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

export function startExportWorker(): ExportWorker {
  return new Worker(new URL('./export.worker.ts', import.meta.url), { type: 'module' });
}

export function runExport(
  root: ExportNode,
  format: ExportFormat,
  en: boolean,
  signal?: AbortSignal,
  start: () => ExportWorker = startExportWorker,
): Promise<string> {
  const stopped = say(texts.exportStopped, en);
  return new Promise<string>((resolve, reject) => {
    if (signal?.aborted) {
      reject(String(signal.reason));
      return;
    }
    let worker: ExportWorker;
    try {
      worker = start();
    } catch (error) {
      reject(String(error));
      return;
    }
    const end = () => {
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      signal?.removeEventListener('abort', abandon);
      worker.terminate();
    };
    const abandon = () => {
      end();
      reject(String(signal?.reason));
    };
    worker.onmessage = (event) => {
      end();
      const reply = event.data;
      if (reply.ok) resolve(reply.content);
      else reject(reply.message);
    };
    worker.onerror = (event) => {
      end();
      reject(event.message || stopped);
    };
    worker.onmessageerror = () => {
      end();
      reject(stopped);
    };
    signal?.addEventListener('abort', abandon);
    try {
      worker.postMessage({ root, format });
    } catch (error) {
      end();
      reject(String(error));
    }
  });
}
