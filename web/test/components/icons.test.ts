import { describe, expect, it } from 'vitest';
import { iconPaths, iconStroke } from '../../src/components/icons';

describe('the icon set', () => {
  it('has its 28 names, each with a path on the 24 grid', () => {
    expect(Object.keys(iconPaths)).toHaveLength(28);
    for (const path of Object.values(iconPaths)) {
      expect(path).toMatch(/^M/);
      const numbers = path.match(/-?\d*\.?\d+/g)?.map(Number) ?? [];
      for (const n of numbers) expect(Math.abs(n)).toBeLessThanOrEqual(24);
    }
  });

  it('draws the three dots of "more" with a heavier stroke than the rest', () => {
    expect(iconStroke('more')).toBe(3.2);
    expect(iconStroke('trash')).toBe(1.55);
  });
});
