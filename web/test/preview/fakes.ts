// Stand-ins around the page preview: a core that lays out a manuscript of
// `count` pages of 100 units each and serves their rows, and an open
// manuscript with a real editor state.
import { EditorState, Transaction, type TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { noBands, type TypesettingRanges as Ranges } from '../../src/editor/bands';
import { setTypesettingRanges, typesettingRanges } from '../../src/editor/typesettingRanges';
import type { Alignment } from '../../src/items';
import type { Geometry, PageLine, PreparedPages } from '../../src/preview/pageRows';
import type { PreviewManuscript } from '../../src/preview/usePreparation';

export const a4: Geometry = {
  width: 793.7333333333333,
  height: 1122.5333333333333,
  marginX: 36.86666666666667,
  marginY: 64,
  sizes: [19.333333333333332, 26.666666666666668, 22.666666666666668, 21.333333333333332, 20.666666666666668, 20, 19.333333333333332, 35.333333333333336],
  heights: [35.8, 49.333333333333336, 41.93333333333333, 39.46666666666667, 38.266666666666666, 37, 35.8, 47.733333333333334],
  gap: 0,
  indent: 0,
};

export const pageUnits = 100;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

// Page i starts at offset 100 i and holds two rows: a plain one, "第i页",
// then "Hello world" with a bold "world", to be justified when the page's
// alignment is.
export function pageRows(index: number, align: Alignment | null = null): PageLine[] {
  const from = index * pageUnits;
  const layout = { height: 35.8, margin: a4.marginX, indent: 0, align };
  return [
    { layout, text: `第${index + 1}页`, from, top: 64, level: 1, first: true, last: true, rule: false, runs: [] },
    {
      layout,
      text: 'Hello world',
      from: from + 10,
      top: 99.8,
      level: 0,
      first: true,
      last: false,
      rule: false,
      runs: [
        { start: 0, end: 6, source: from + 10, bold: false, italic: false },
        { start: 6, end: 11, source: from + 18, bold: true, italic: false },
      ],
    },
  ];
}

type Failure = { name: string; text: string };

export class PreviewCore {
  readonly calls: Call[] = [];
  count = 40;
  align: Alignment | null = null;
  // The rows of page `index`.
  rows: (index: number) => PageLine[] = (index) => pageRows(index, this.align);
  private readonly failures: Failure[] = [];
  private readonly holds = new Map<string, Promise<void>>();

  failNext(name: string, text: string): void {
    this.failures.push({ name, text });
  }

  // The next call of `name` waits until the answer's promise resolves.
  hold(name: string): () => void {
    let open = () => undefined as void;
    this.holds.set(name, new Promise<void>((resolve) => (open = resolve)));
    return () => open();
  }

  named(name: string): Call[] {
    return this.calls.filter((call) => call.name === name);
  }

  async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args: structuredClone(args) });
    const held = this.holds.get(name);
    if (held) {
      this.holds.delete(name);
      await held;
    }
    const failure = this.failures.findIndex((f) => f.name === name);
    if (failure >= 0) throw this.failures.splice(failure, 1)[0]!.text;
    switch (name) {
      case 'prepare_word':
        return this.prepared();
      case 'word_pages': {
        const first = args['first'] as number;
        const end = Math.min(this.count, first + Math.min(args['count'] as number, 16));
        return Array.from({ length: Math.max(0, end - first) }, (_, i) => this.rows(first + i));
      }
      case 'release_word':
        return null;
      default:
        throw `unexpected command ${name}`;
    }
  }

  prepared(): PreparedPages {
    const starts = Array.from({ length: this.count }, (_, i) => i * pageUnits);
    // In the strip every page holds 1000 px of rows.
    const flow = Array.from({ length: this.count + 1 }, (_, i) => i * 1000);
    return { flow, geometry: a4, starts };
  }
}

class FakeView {
  state: EditorState;

  constructor(text: string, caret: number, bands: Ranges) {
    this.state = EditorState.create({ doc: text, selection: { anchor: caret }, extensions: [typesettingRanges(bands)] });
  }

  dispatch(tr: Transaction): void;
  dispatch(...specs: TransactionSpec[]): void;
  dispatch(...args: unknown[]): void {
    const first = args[0];
    this.state = (first instanceof Transaction ? first : this.state.update(...(args as TransactionSpec[]))).state;
  }
}

export class FakeManuscript {
  readonly at = { root: 'managed', rel: 'book.md' };
  revision = 'r1';
  readonly typeListeners = new Set<() => void>();
  readonly fakeView: FakeView;
  flushes = 0;
  // The revision the next flush leaves, and a failure it answers instead.
  savedRevision: string | null = null;
  flushFailure: string | null = null;

  constructor(pages: number, caret = 0, bands: Ranges = noBands) {
    this.fakeView = new FakeView('x'.repeat(pages * pageUnits), caret, bands);
  }

  get view(): EditorView {
    return this.fakeView as unknown as EditorView;
  }

  async flush(): Promise<void> {
    this.flushes += 1;
    if (this.flushFailure) throw this.flushFailure;
    if (this.savedRevision) this.revision = this.savedRevision;
  }

  setBands(bands: Ranges): void {
    this.fakeView.dispatch({ effects: setTypesettingRanges.of(bands) });
    for (const listener of [...this.typeListeners]) listener();
  }

  select(anchor: number, head = anchor): void {
    this.fakeView.dispatch({ selection: { anchor, head } });
    for (const listener of [...this.typeListeners]) listener();
  }

  get selection(): { anchor: number; head: number } {
    const { anchor, head } = this.fakeView.state.selection.main;
    return { anchor, head };
  }

  asSession(): PreviewManuscript {
    return this as unknown as PreviewManuscript;
  }
}
