// Stand-ins for the typesetting panel's tests: an open manuscript whose
// editor is a real editor state (bands, history) without a view, and a tidy
// worker that answers with the real `tidyText` when the test says so.
import { history } from '@codemirror/commands';
import { EditorState, type Transaction, type TransactionSpec } from '@codemirror/state';
import { vi } from 'vitest';
import type { TypesettingRanges } from '../../src/editor/bands';
import { typesettingRanges } from '../../src/editor/typesettingRanges';
import type { Item } from '../../src/items';
import type { ManuscriptSession } from '../../src/session/ManuscriptSession';
import type { TidyRequest, TidyResult } from '../../src/typesetting/tidy';
import { tidyText } from '../../src/typesetting/tidyText';

export interface FakeSession {
  at: Item;
  view: { state: EditorState; composing: boolean; dispatch(...specs: TransactionSpec[]): void; focus(): void };
  typeListeners: Set<() => void>;
  frozen: boolean;
  inComposition: boolean;
  flush: ReturnType<typeof vi.fn<() => Promise<void>>>;
  // Every transaction dispatched, in order.
  transactions: Transaction[];
}

export function fakeSession(
  text: string,
  selection: { anchor: number; head?: number },
  ranges: TypesettingRanges = {},
  at: Item = { root: 'managed', rel: 'book/a.md' },
): FakeSession {
  const session: FakeSession = {
    at,
    view: {
      state: EditorState.create({ doc: text, selection, extensions: [typesettingRanges(ranges), history()] }),
      composing: false,
      dispatch(...specs) {
        const tr = this.state.update(...specs);
        this.state = tr.state;
        session.transactions.push(tr);
        for (const listener of [...session.typeListeners]) listener();
      },
      focus() {},
    },
    typeListeners: new Set(),
    frozen: false,
    inComposition: false,
    flush: vi.fn(async () => undefined),
    transactions: [],
  };
  return session;
}

// The panel and palette take the real session's type; the fake has what
// they use of it.
export const asSession = (fake: FakeSession) => fake as unknown as ManuscriptSession;

// A tidy worker: requests wait until `answer` (the real cleanup) or `fail`.
export class FakeTidyWorker extends EventTarget {
  static started: FakeTidyWorker[] = [];
  readonly requests: TidyRequest[] = [];
  terminated = false;

  constructor() {
    super();
    FakeTidyWorker.started.push(this);
  }

  postMessage(request: TidyRequest): void {
    if (!this.terminated) this.requests.push(structuredClone(request));
  }

  terminate(): void {
    this.terminated = true;
  }

  answer(): TidyResult {
    const { source, mode, start } = this.requests[this.requests.length - 1]!;
    const result = tidyText(source, mode, start);
    this.dispatchEvent(new MessageEvent('message', { data: result }));
    return result;
  }

  fail(): void {
    this.dispatchEvent(new ErrorEvent('error', { message: 'INVALID_START', cancelable: true }));
  }
}
