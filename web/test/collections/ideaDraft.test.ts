import { afterEach, describe, expect, it, vi } from 'vitest';
import { draftKey, readDraft, storeDraft } from '../../src/collections/ideaDraft';
import { brokenStorage, MemoryStorage } from '../fakeStorage';

afterEach(() => vi.unstubAllGlobals());

describe('the stored draft', () => {
  const stored = [
    { name: 'an edit', text: '{"text":"a","index":2,"original":"b"}', draft: { text: 'a', index: 2, original: 'b' } },
    { name: 'a new idea', text: '{"text":" a "}', draft: { text: ' a ' } },
    { name: 'an index without its original', text: '{"text":"a","index":2}', draft: { text: 'a' } },
    { name: 'a negative index', text: '{"text":"a","index":-1,"original":"b"}', draft: { text: 'a' } },
    { name: 'a text that is not text', text: '{"text":5}', draft: { text: '' } },
    { name: 'null', text: 'null', draft: { text: '' } },
    { name: 'invalid JSON', text: '{"text"', draft: { text: '' } },
  ];
  it.each(stored)('reads $name', ({ text, draft }) => {
    const storage = new MemoryStorage();
    storage.setItem(draftKey('r'), text);
    vi.stubGlobal('localStorage', storage);
    expect(readDraft(draftKey('r'))).toEqual(draft);
  });

  it('is stored under its root with its keys in one order, and removed when it holds nothing', () => {
    const storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
    storeDraft(draftKey('r'), { text: '', index: 0, original: 'x' });
    expect(storage.getItem('velloma12.noteDraft.r')).toBe('{"text":"","index":0,"original":"x"}');
    storeDraft(draftKey('r'), { text: '' });
    expect(storage.keys()).toEqual([]);
  });

  it('gives way to storage that throws', () => {
    vi.stubGlobal('localStorage', brokenStorage);
    expect(readDraft(draftKey('r'))).toEqual({ text: '' });
    expect(() => storeDraft(draftKey('r'), { text: 'x' })).not.toThrow();
  });
});
