import { history, isolateHistory, redo, undo, undoDepth } from '@codemirror/commands';
import { EditorState, Transaction, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { typesettingTarget, withBandValue, type Band, type TypesettingKey } from '../../src/editor/bands';
import { setTypesettingRanges, TypesettingRanges, typesettingRanges } from '../../src/editor/typesettingRanges';

const band = (from: number, to: number, value = 20): Band => ({ from, to, value });

// One writer's step; typed steps less than 500 ms apart join one undo step,
// as they do in the editor.
type Step =
  | { type: string; at: number; after?: number }
  | { backspace: number; after?: number }
  | { set: TypesettingKey; from: number; to: number; value: number | null }
  | { setLines: TypesettingKey; anchor: number; head: number; value: number }
  | 'undo'
  | 'redo';

class Writer {
  state: EditorState;
  private time = 1_000_000;

  constructor(doc: string, ranges: TypesettingRanges) {
    this.state = EditorState.create({ doc, extensions: [typesettingRanges(ranges), history({ newGroupDelay: 500, minDepth: 100 })] });
  }

  get ranges(): TypesettingRanges {
    return this.state.field(TypesettingRanges);
  }

  dispatch(spec: TransactionSpec, after = 1000) {
    this.time += after;
    const annotations = [Transaction.time.of(this.time), ...[spec.annotations ?? []].flat()];
    this.state = this.state.update({ ...spec, annotations }).state;
  }

  command(run: typeof undo): boolean {
    return run({ state: this.state, dispatch: (tr) => (this.state = tr.state) });
  }

  setBand(key: TypesettingKey, from: number, to: number, value: number | null) {
    const next = withBandValue(this.ranges, key, from, to, value);
    this.dispatch({ effects: setTypesettingRanges.of(next), userEvent: 'input.format', annotations: isolateHistory.of('full') });
  }

  step(step: Step) {
    if (step === 'undo') this.command(undo);
    else if (step === 'redo') this.command(redo);
    else if ('type' in step) this.dispatch({ changes: { from: step.at, insert: step.type }, selection: { anchor: step.at + step.type.length }, userEvent: 'input.type' }, step.after);
    else if ('backspace' in step) this.dispatch({ changes: { from: step.backspace - 1, to: step.backspace }, selection: { anchor: step.backspace - 1 }, userEvent: 'delete.backward' }, step.after);
    else if ('set' in step) this.setBand(step.set, step.from, step.to, step.value);
    else {
      const target = typesettingTarget(this.state, step.setLines, { anchor: step.anchor, head: step.head });
      this.setBand(step.setLines, target.from, target.to, step.value);
    }
  }
}

describe('bands through edits and history', () => {
  it.each<[string, string, TypesettingRanges, Step[], [string, TypesettingRanges][]]>([
    ['typing at a size band start stays default size', 'abcdefghij', { size: [band(2, 6)] },
      [{ type: 'X', at: 2 }, 'undo', 'redo'],
      [['abXcdefghij', { size: [band(3, 7)] }], ['abcdefghij', { size: [band(2, 6)] }], ['abXcdefghij', { size: [band(3, 7)] }]]],
    ['typing at a paragraph band start extends it', 'one\ntwo\nthree', { leading: [band(4, 8, 2)] },
      [{ type: 'X', at: 4 }, 'undo'],
      [['one\nXtwo\nthree', { leading: [band(4, 9, 2)] }], ['one\ntwo\nthree', { leading: [band(4, 8, 2)] }]]],
    ['deleting a band\'s text in one typed step, undo, redo', 'abcdefgh', { size: [band(3, 5)], gap: [band(0, 8, 4)] },
      [{ backspace: 5 }, { backspace: 4, after: 100 }, 'undo', 'redo'],
      [['abcdfgh', { size: [band(3, 4)], gap: [band(0, 7, 4)] }], ['abcfgh', { gap: [band(0, 6, 4)] }],
        ['abcdefgh', { size: [band(3, 5)], gap: [band(0, 8, 4)] }], ['abcfgh', { gap: [band(0, 6, 4)] }]]],
    ['touching equal bands merge, undone one at a time', 'abcdefghijkl', {},
      [{ set: 'size', from: 0, to: 5, value: 20 }, { set: 'size', from: 5, to: 10, value: 20 }, 'undo', 'undo', 'redo'],
      [['abcdefghijkl', { size: [band(0, 5)] }], ['abcdefghijkl', { size: [band(0, 10)] }],
        ['abcdefghijkl', { size: [band(0, 5)] }], ['abcdefghijkl', {}], ['abcdefghijkl', { size: [band(0, 5)] }]]],
    ['a band after a gap stays apart', 'abcdefghijkl', { size: [band(0, 5)] },
      [{ set: 'size', from: 6, to: 10, value: 20 }],
      [['abcdefghijkl', { size: [band(0, 5), band(6, 10)] }]]],
    ['clearing the middle splits a band', 'abcdefghijkl', { size: [band(0, 10)] },
      [{ set: 'size', from: 3, to: 6, value: null }, 'undo'],
      [['abcdefghijkl', { size: [band(0, 3), band(6, 10)] }], ['abcdefghijkl', { size: [band(0, 10)] }]]],
    ['a selection ending at a line start leaves that line out', 'one\ntwo\nthree', {},
      [{ setLines: 'align', anchor: 1, head: 8, value: 1 }, { type: 'Z', at: 8 }],
      [['one\ntwo\nthree', { align: [band(0, 8, 1)] }], ['one\ntwo\nZthree', { align: [band(0, 8, 1)] }]]],
  ])('%s', (_name, doc, initial, steps, expected) => {
    const writer = new Writer(doc, initial);
    const seen = steps.map((step) => {
      writer.step(step);
      return [writer.state.doc.toString(), writer.ranges];
    });
    expect(seen).toEqual(expected);
  });

  it('keeps the record itself through a selection change and an edit after every band', () => {
    const writer = new Writer('abcdef', { size: [band(0, 2)] });
    const before = writer.ranges;
    writer.dispatch({ selection: { anchor: 4 } });
    writer.step({ type: 'x', at: 6 });
    expect(writer.ranges).toBe(before);
  });

  it('restores the first record exactly when random edits are undone to the start', () => {
    // A small deterministic generator, so a failure can be replayed.
    let seed = 20240611;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const texts = ['a', 'bc', '\n', '字', '😀', 'de\nf', ' '];
    const keys: TypesettingKey[] = ['size', 'leading', 'gap', 'width', 'indent', 'align'];
    const doc = 'Chapter one\n\nIt was 😀 a day.\nAnother line\n';
    const first: TypesettingRanges = { size: [band(0, 7, 24)], leading: [band(13, 30, 2)], align: [band(0, 12, 1)] };
    const writer = new Writer(doc, first);
    for (let i = 0; i < 90; i++) {
      const length = writer.state.doc.length;
      const kind = random(4);
      const after = random(3) === 0 ? 2000 : 100;
      if (kind === 0 && length > 0) {
        const from = random(length);
        writer.dispatch({ changes: { from, to: Math.min(length, from + 1 + random(6)) }, userEvent: 'delete' }, after);
      } else if (kind === 1) {
        const from = random(length + 1);
        const to = Math.min(length, from + random(12));
        const key = keys[random(keys.length)]!;
        writer.setBand(key, from, to, random(4) === 0 ? null : 14 + random(4));
      } else {
        writer.dispatch({ changes: { from: random(length + 1), insert: texts[random(texts.length)]! }, userEvent: 'input.type' }, after);
      }
    }
    expect(undoDepth(writer.state)).toBeGreaterThan(20);
    while (writer.command(undo));
    expect(writer.state.doc.toString()).toBe(doc);
    expect(writer.ranges).toEqual(first);
  });
});
