import { describe, expect, it } from 'vitest';
import { baseName, itemKey, parentRel, sameItem } from '../src/items';
import { errorMessage } from '../src/errors';

describe('items', () => {
  it('have a key that is the JSON array of root and rel', () => {
    expect(itemKey({ root: 'managed', rel: '' })).toBe('["managed",""]');
    expect(itemKey({ root: 'ab12', rel: '卷一/"引号".md' })).toBe('["ab12","卷一/\\"引号\\".md"]');
  });

  it.each([
    ['a', '', 'a'],
    ['a/b/c.md', 'a/b', 'c.md'],
    ['', '', ''],
    ['/home/writer/书稿', '/home/writer', '书稿'],
  ])('split %j into parent and base name', (path, parent, base) => {
    expect(parentRel(path)).toBe(parent);
    expect(baseName(path)).toBe(base);
  });

  it('are the same only when both are there and equal', () => {
    expect(sameItem({ root: 'r', rel: 'a' }, { root: 'r', rel: 'a' })).toBe(true);
    expect(sameItem({ root: 'r', rel: 'a' }, { root: 'r', rel: 'b' })).toBe(false);
    expect(sameItem({ root: 'r', rel: 'a' }, { root: 's', rel: 'a' })).toBe(false);
    expect(sameItem(null, null)).toBe(false);
    expect(sameItem(undefined, { root: 'r', rel: '' })).toBe(false);
  });
});

describe('error messages', () => {
  it.each([
    ['NAME_EXISTS', false, '同一目录已有此名称。'],
    ['NAME_EXISTS', true, 'This name is already in use.'],
    ['MANIFEST_INVALID', true, 'The manifest could not be read. Check manifest.json. Your manuscripts remain on disk.'],
    ['UNKNOWN_ROOT', false, 'UNKNOWN_ROOT'],
    ['CONFLICT_RECOVERY /a/.tmpabc', true, 'CONFLICT_RECOVERY /a/.tmpabc'],
    [new Error('INVALID_DOCUMENT'), true, 'Error: INVALID_DOCUMENT'],
  ])('%s (en %s) shows %s', (failure, en, shown) => {
    expect(errorMessage(failure, en)).toBe(shown);
  });
});
