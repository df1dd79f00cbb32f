import { history, undo } from '@codemirror/commands';
import { EditorState, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import type { TypesettingRanges } from '../../src/editor/bands';
import { TypesettingRanges as RangesField, typesettingRanges } from '../../src/editor/typesettingRanges';
import { defaultPreferences } from '../../src/preferences';
import {
  bandChange,
  canUseDefaults,
  currentValue,
  defaultChange,
  defaultsChange,
} from '../../src/typesetting/typesettingValues';

// Two paragraphs: "第一段文字" [0, 5) with its break at 5, "第二段" [6, 9).
const text = '第一段文字\n第二段\n';

function stateOf(anchor: number, head: number, ranges: TypesettingRanges = {}, doc = text) {
  return EditorState.create({ doc, selection: { anchor, head }, extensions: [typesettingRanges(ranges), history()] });
}

function applied(state: EditorState, spec: TransactionSpec | null): EditorState {
  if (!spec) throw new Error('no change');
  return state.update(spec).state;
}

const prefs = { ...defaultPreferences, align: 'center' as const };

describe('currentValue', () => {
  it.each([
    ['without a selection: the page default', stateOf(2, 2, { leading: [{ from: 0, to: 6, value: 2 }] }), 'leading', 1.85, false],
    ['an alignment default is its index', stateOf(2, 2), 'align', 1, false],
    ['a band over the whole target', stateOf(1, 3, { leading: [{ from: 0, to: 6, value: 2 }] }), 'leading', 2, false],
    [
      'one paragraph with a band and one without',
      stateOf(1, 8, { leading: [{ from: 0, to: 6, value: 2 }] }),
      'leading',
      2,
      true,
    ],
    [
      'a band that starts after the first line: the default, mixed',
      stateOf(1, 8, { leading: [{ from: 6, to: 10, value: 2 }] }),
      'leading',
      1.85,
      true,
    ],
    [
      'a partial band of the default value is not mixed',
      stateOf(1, 8, { leading: [{ from: 0, to: 6, value: 1.85 }] }),
      'leading',
      1.85,
      false,
    ],
    ['two bands of one value', stateOf(0, 8, { gap: [{ from: 0, to: 6, value: 4 }, { from: 6, to: 10, value: 4 }] }), 'gap', 4, false],
    ['size is read at the selection start', stateOf(2, 4, { size: [{ from: 0, to: 3, value: 22 }] }), 'size', 22, true],
    ['a size band after the selection start', stateOf(2, 4, { size: [{ from: 3, to: 9, value: 22 }] }), 'size', 19, true],
    ['a size band on the line but outside the selection', stateOf(2, 4, { size: [{ from: 0, to: 1, value: 22 }] }), 'size', 19, false],
  ] as const)('%s', (_name, state, key, value, mixed) => {
    expect(currentValue(state, prefs, key)).toEqual({ value, mixed });
  });
});

describe('bandChange', () => {
  it('sets a paragraph key over the whole lines with their breaks, and size over the selection only', () => {
    const half = stateOf(1, 3);
    expect(applied(half, bandChange(half, 'leading', 2.2)).field(RangesField)).toEqual({
      leading: [{ from: 0, to: 6, value: 2.2 }],
    });
    expect(applied(half, bandChange(half, 'size', 22)).field(RangesField)).toEqual({ size: [{ from: 1, to: 3, value: 22 }] });
  });

  it('is one undo step of its own, marked as formatting', () => {
    const start = stateOf(1, 3, { gap: [{ from: 6, to: 10, value: 3 }] });
    const spec = bandChange(start, 'align', 2)!;
    const tr = start.update(spec);
    expect(tr.isUserEvent('input.format')).toBe(true);
    let state = tr.state;
    expect(state.field(RangesField)).toEqual({
      gap: [{ from: 6, to: 10, value: 3 }],
      align: [{ from: 0, to: 6, value: 2 }],
    });
    undo({ state, dispatch: (undone) => (state = undone.state) });
    expect(state.field(RangesField)).toEqual({ gap: [{ from: 6, to: 10, value: 3 }] });
  });

  it('is no change without a selection or when the value is already there', () => {
    expect(bandChange(stateOf(2, 2), 'size', 22)).toBeNull();
    expect(bandChange(stateOf(1, 3, { size: [{ from: 0, to: 5, value: 22 }] }), 'size', 22)).toBeNull();
  });
});

describe('Use defaults', () => {
  it('splits a size band at the selection and clears the paragraph bands of its lines', () => {
    const state = stateOf(2, 4, {
      size: [{ from: 0, to: 9, value: 22 }],
      leading: [{ from: 0, to: 10, value: 2 }],
      indent: [{ from: 6, to: 10, value: 2 }],
    });
    expect(canUseDefaults(state)).toBe(true);
    expect(applied(state, defaultsChange(state)).field(RangesField)).toEqual({
      size: [
        { from: 0, to: 2, value: 22 },
        { from: 4, to: 9, value: 22 },
      ],
      leading: [{ from: 6, to: 10, value: 2 }],
      indent: [{ from: 6, to: 10, value: 2 }],
    });
  });

  it.each([
    ['a paragraph band on the selected line', stateOf(2, 3, { width: [{ from: 0, to: 1, value: 800 }] }), true],
    ['a size band beside the selection only', stateOf(2, 3, { size: [{ from: 0, to: 1, value: 22 }] }), false],
    ['bands on other lines only', stateOf(1, 3, { leading: [{ from: 6, to: 10, value: 2 }] }), false],
    ['no selection', stateOf(1, 1, { leading: [{ from: 0, to: 10, value: 2 }] }), false],
  ])('is offered for %s: %s', (_name, state, offered) => {
    expect(canUseDefaults(state)).toBe(offered);
  });
});

describe('defaultChange', () => {
  it.each([
    ['size', 22, { size: 22 }],
    ['align', 3, { align: 'justify' }],
    ['align', 9, {}],
  ] as const)('%s %s', (key, value, change) => {
    expect(defaultChange(key, value)).toEqual(change);
  });
});
