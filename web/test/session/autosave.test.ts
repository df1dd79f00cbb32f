import { describe, expect, it } from 'vitest';
import { autosaveDelay } from '../../src/session/autosave';

describe('autosaveDelay', () => {
  it.each<[string, number, number]>([
    ['right after the first change', 0, 750],
    ['a second into the unsaved changes', 1000, 750],
    ['the quiet delay would pass the latest start', 2000, 500],
    ['at the latest start', 2500, 0],
    ['long overdue', 9000, 0],
  ])('%s', (_name, since, expected) => {
    expect(autosaveDelay(10_000 + since, 10_000)).toBe(expected);
  });
});
