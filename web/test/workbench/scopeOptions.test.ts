import { describe, expect, it } from 'vitest';
import { scopeOptions } from '../../src/workbench/scopeOptions';
import { makeTree } from '../workspace/fakeRoad';

const tree = makeTree(['managed', 'vol/', 'vol/a.md', 'vol/sub/'], ['away', 'x/']);
tree.roots[1]!.online = false;

describe('scopeOptions', () => {
  it('lists each root and its folders in tree order, an offline root disabled with its folders', () => {
    expect(scopeOptions(tree, false, false).map(({ label, disabled, key }) => [label, disabled, key])).toEqual([
      ['文稿箱', false, '["managed",""]'],
      ['文稿箱 / vol', false, '["managed","vol"]'],
      ['文稿箱 / vol/sub', false, '["managed","vol/sub"]'],
      ['away', true, '["away",""]'],
      ['away / x', true, '["away","x"]'],
    ]);
  });

  it('lists only the roots when asked', () => {
    expect(scopeOptions(tree, true, true).map((option) => option.label)).toEqual(['Library', 'away']);
  });
});
