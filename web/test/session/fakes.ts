// Stand-ins for the native core and the analysis worker around a real
// editor: the core keeps the file's text and revision and applies each
// save's edits as the real one does, so a test sees what reached the disk.
import type { Edit } from '../../src/editor/changesToEdits';
import type { Analysis, AnalysisReply, AnalysisRequest } from '../../src/session/analysis';

export interface Call {
  name: string;
  args: Record<string, unknown>;
  at: number;
}

export function applyEdits(text: string, edits: readonly Edit[]): string {
  let out = text;
  let end = Infinity;
  for (const edit of [...edits].reverse()) {
    if (edit.to > end || edit.from > edit.to || edit.to > out.length) throw 'BAD_OFFSET';
    end = edit.from;
    out = out.slice(0, edit.from) + edit.text + out.slice(edit.to);
  }
  return out;
}

export class FakeCore {
  text: string;
  revision = 'r0';
  token: string | null = 't0';
  styles: unknown = {};
  readonly calls: Call[] = [];
  private readonly failures: { name: string; text: string }[] = [];
  private gate: Promise<void> | null = null;
  private open: (() => void) | null = null;
  private made = 0;

  constructor(text: string) {
    this.text = text;
  }

  // Calls wait until `resume`.
  pause(): void {
    this.gate = new Promise((open) => (this.open = open));
  }

  resume(): void {
    this.open?.();
    this.gate = null;
  }

  failNext(name: string, text: string): void {
    this.failures.push({ name, text });
  }

  named(name: string): Call[] {
    return this.calls.filter((call) => call.name === name);
  }

  names(): string[] {
    return this.calls.map((call) => call.name);
  }

  async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args: structuredClone(args), at: Date.now() });
    if (this.gate) await this.gate;
    const failure = this.failures.findIndex((f) => f.name === name);
    if (failure >= 0) throw this.failures.splice(failure, 1)[0]!.text;
    switch (name) {
      case 'save_document': {
        if (args['revision'] !== this.revision) throw 'CONFLICT';
        this.text = applyEdits(this.text, args['edits'] as Edit[]);
        this.revision = `r${++this.made}`;
        return this.revision;
      }
      case 'save_typesetting': {
        if (args['revision'] !== this.revision) throw 'CONFLICT';
        if (args['token'] !== this.token) throw 'TYPE_CONFLICT';
        this.styles = args['styles'];
        this.token = `t${++this.made}`;
        return this.token;
      }
      case 'cache_analysis':
        return null;
      default:
        throw `unexpected command ${name}`;
    }
  }
}

export class FakeWorker extends EventTarget {
  static started: FakeWorker[] = [];
  readonly messages: AnalysisRequest[] = [];
  terminated = false;

  constructor() {
    super();
    FakeWorker.started.push(this);
  }

  postMessage(message: AnalysisRequest): void {
    if (!this.terminated) this.messages.push(structuredClone(message));
  }

  terminate(): void {
    this.terminated = true;
  }

  reply(seq: number, value: Analysis): void {
    this.dispatchEvent(new MessageEvent<AnalysisReply>('message', { data: { seq, value } }));
  }

  fail(): void {
    this.dispatchEvent(new ErrorEvent('error', { message: '编辑位置超出当前版本', cancelable: true }));
  }
}

export const counts = (words: number): Analysis => ({ words, characters: words, lines: 1, headings: [] });
