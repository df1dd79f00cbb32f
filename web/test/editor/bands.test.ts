import { ChangeSet, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  bandsOverlapping,
  mapTypesettingRanges,
  typesettingTarget,
  withBandValue,
  type Band,
  type TypesettingRanges,
} from '../../src/editor/bands';

const band = (from: number, to: number, value = 20): Band => ({ from, to, value });

describe('bandsOverlapping', () => {
  const list = [band(0, 5), band(5, 9), band(12, 20)];
  it.each([
    ['a touching band stays out at the start', 5, 6, [band(5, 9)]],
    ['a touching band stays out at the end', 4, 5, [band(0, 5)]],
    ['an empty range inside a band', 3, 3, [band(0, 5)]],
    ['an empty range on a boundary', 5, 5, []],
    ['a gap between bands', 9, 12, []],
    ['a range over several bands', 4, 13, [band(0, 5), band(5, 9), band(12, 20)]],
    ['a range past every band', 20, 30, []],
  ])('%s', (_name, from, to, expected) => {
    expect(bandsOverlapping(list, from, to)).toEqual(expected);
  });

  it('finds nothing without a list and finds the right bands in a long one', () => {
    expect(bandsOverlapping(undefined, 0, 10)).toEqual([]);
    const long = Array.from({ length: 1000 }, (_, i) => band(i * 10, i * 10 + 5, i));
    expect(bandsOverlapping(long, 4995, 5012).map((b) => b.value)).toEqual([500, 501]);
  });
});

describe('withBandValue', () => {
  it.each<[string, TypesettingRanges, number, number, number | null, TypesettingRanges]>([
    ['touching equal bands merge', { size: [band(0, 5)] }, 5, 10, 20, { size: [band(0, 10)] }],
    ['a gap keeps two bands', { size: [band(0, 5)] }, 6, 10, 20, { size: [band(0, 5), band(6, 10)] }],
    ['touching different values stay apart', { size: [band(0, 5)] }, 5, 10, 22, { size: [band(0, 5), band(5, 10, 22)] }],
    ['clearing the middle splits', { size: [band(0, 10)] }, 3, 6, null, { size: [band(0, 3), band(6, 10)] }],
    ['a new value inside cuts the old', { size: [band(0, 10)] }, 3, 6, 30, { size: [band(0, 3), band(3, 6, 30), band(6, 10)] }],
    ['clearing every band drops the key', { size: [band(2, 4)], align: [band(0, 3, 1)] }, 0, 9, null, { align: [band(0, 3, 1)] }],
    ['other keys keep their order and lists', { leading: [band(0, 4, 2)] }, 0, 2, 18, { size: [band(0, 2, 18)], leading: [band(0, 4, 2)] }],
  ])('%s', (_name, ranges, from, to, value, expected) => {
    const result = withBandValue(ranges, 'size', from, to, value);
    expect(result).toEqual(expected);
    expect(Object.keys(result)).toEqual(Object.keys(expected));
  });

  it('answers the same record when nothing changes', () => {
    const ranges: TypesettingRanges = { size: [band(0, 5)] };
    expect(withBandValue(ranges, 'size', 5, 5, 20)).toBe(ranges);
    expect(withBandValue(ranges, 'size', 1, 3, 20)).toBe(ranges);
    expect(withBandValue(ranges, 'gap', 0, 3, null)).toBe(ranges);
  });

  it('never changes the record it is given', () => {
    const ranges: TypesettingRanges = Object.freeze({ size: Object.freeze([Object.freeze(band(0, 10))]) });
    expect(withBandValue(ranges, 'size', 2, 4, null)).toEqual({ size: [band(0, 2), band(4, 10)] });
    expect(ranges).toEqual({ size: [band(0, 10)] });
  });
});

describe('typesettingTarget', () => {
  const state = EditorState.create({ doc: 'one\ntwo\nthree' });
  it.each([
    ['size takes the exact selection', 'size', 1, 6, { from: 1, to: 6 }],
    ['an empty selection stays empty', 'align', 5, 5, { from: 5, to: 5 }],
    ['a paragraph key takes whole lines with their breaks', 'leading', 6, 1, { from: 0, to: 8 }],
    ['a selection ending at a line start leaves that line out', 'gap', 0, 8, { from: 0, to: 8 }],
    ['the last line has no break to take', 'indent', 9, 10, { from: 8, to: 13 }],
  ] as const)('%s', (_name, key, anchor, head, expected) => {
    expect(typesettingTarget(state, key, { anchor, head })).toEqual(expected);
  });
});

describe('mapTypesettingRanges', () => {
  const doc = 'abcdefghijklmnop';
  const insert = (at: number, text = 'XY') => ChangeSet.of({ from: at, insert: text }, doc.length);
  const remove = (from: number, to: number) => ChangeSet.of({ from, to }, doc.length);
  it.each<[string, TypesettingRanges, ChangeSet, TypesettingRanges]>([
    ['text at a size band start stays outside', { size: [band(4, 8)] }, insert(4), { size: [band(6, 10)] }],
    ['text at a paragraph band start joins it', { gap: [band(4, 8, 6)] }, insert(4), { gap: [band(4, 10, 6)] }],
    ['text at a band end stays outside', { size: [band(4, 8)], gap: [band(4, 8, 6)] }, insert(8), { size: [band(4, 8)], gap: [band(4, 8, 6)] }],
    ['text strictly inside joins', { size: [band(4, 8)] }, insert(6), { size: [band(4, 10)] }],
    ['a deletion covering a band drops it and an empty key', { size: [band(4, 8)], gap: [band(0, 2, 4)] }, remove(3, 9), { gap: [band(0, 2, 4)] }],
    ['bands do not merge again', { size: [band(2, 4), band(6, 8)] }, remove(4, 6), { size: [band(2, 4), band(4, 6)] }],
    ['an empty list from the core is dropped', { size: [], align: [band(0, 3, 1)] }, insert(10), { align: [band(0, 3, 1)] }],
  ])('%s', (_name, ranges, changes, expected) => {
    expect(mapTypesettingRanges(ranges, changes)).toEqual(expected);
  });

  it('keeps the record when no band moves, and when there is nothing to map', () => {
    const ranges: TypesettingRanges = { size: [band(0, 4)] };
    expect(mapTypesettingRanges(ranges, insert(10))).toBe(ranges);
    expect(mapTypesettingRanges(ranges, ChangeSet.empty(doc.length))).toBe(ranges);
    const none: TypesettingRanges = {};
    expect(mapTypesettingRanges(none, insert(0))).toBe(none);
  });
});
