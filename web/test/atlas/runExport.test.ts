import { describe, expect, it } from 'vitest';
import { answerExport, type ExportReply, type ExportRequest } from '../../src/atlas/drawExport';
import { makeNode } from '../../src/atlas/outline';
import { runExport, type ExportWorker } from '../../src/atlas/runExport';

// A worker the test answers by hand; it records what happened to it.
class FakeWorker implements ExportWorker {
  onmessage: ((event: MessageEvent<ExportReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  posted: ExportRequest[] = [];
  terminated = 0;
  postMessage(message: ExportRequest): void {
    this.posted.push(message);
  }
  terminate(): void {
    this.terminated += 1;
  }
  reply(data: ExportReply): void {
    this.onmessage?.({ data } as MessageEvent<ExportReply>);
  }
  fail(message: string): void {
    this.onerror?.({ message } as ErrorEvent);
  }
}

const root = makeNode('root', '长河', 'book');

function started() {
  const worker = new FakeWorker();
  return { worker, start: () => worker };
}

describe('runExport', () => {
  it('sends one message and ends the worker after the answer', async () => {
    const { worker, start } = started();
    const text = runExport(root, 'opml', false, undefined, start);
    expect(worker.posted).toEqual([{ root, format: 'opml' }]);
    expect(worker.terminated).toBe(0);
    worker.reply(answerExport(worker.posted[0]!));
    await expect(text).resolves.toContain('<outline text="长河"></outline>');
    expect(worker.terminated).toBe(1);
    expect(worker.onmessage).toBeNull();
  });

  // The worker's own text is shown as it came, in either language; where it
  // says nothing, the page says it stopped, in the interface language.
  const stoppedZh = '导图导出意外中止，请重试。';
  const stoppedEn = 'The map export stopped unexpectedly. Try again.';
  it.each<[string, (worker: FakeWorker) => void, string, string]>([
    ['a failed answer', (w) => w.reply({ ok: false, message: 'TypeError: x' }), 'TypeError: x', 'TypeError: x'],
    ['an error event', (w) => w.fail('Uncaught SyntaxError'), 'Uncaught SyntaxError', 'Uncaught SyntaxError'],
    ['an error event without a message', (w) => w.fail(''), stoppedZh, stoppedEn],
    ['an answer that cannot be read', (w) => w.onmessageerror?.({} as MessageEvent), stoppedZh, stoppedEn],
  ])('rejects with the text of %s and ends the worker', async (_name, happen, zh, en) => {
    for (const [english, message] of [[false, zh], [true, en]] as const) {
      const { worker, start } = started();
      const text = runExport(root, 'svg', english, undefined, start);
      happen(worker);
      await expect(text).rejects.toBe(message);
      expect(worker.terminated).toBe(1);
    }
  });

  it('ends the worker when its owner gives up, and ignores a late answer', async () => {
    const { worker, start } = started();
    const owner = new AbortController();
    const text = runExport(root, 'svg', false, owner.signal, start);
    owner.abort('AbortError: unmounted');
    await expect(text).rejects.toBe('AbortError: unmounted');
    expect(worker.terminated).toBe(1);
    worker.reply({ ok: true, content: 'late' });
    expect(worker.terminated).toBe(1);
  });

  it('starts no worker for an owner that already gave up, and rejects when none can start', async () => {
    const owner = new AbortController();
    owner.abort('gone');
    let starts = 0;
    await expect(runExport(root, 'svg', false, owner.signal, () => {
      starts += 1;
      return new FakeWorker();
    })).rejects.toBe('gone');
    expect(starts).toBe(0);
    await expect(
      runExport(root, 'svg', false, undefined, () => {
        throw new Error('SecurityError');
      }),
    ).rejects.toBe('Error: SecurityError');
  });
});
