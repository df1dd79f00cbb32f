import { afterEach, describe, expect, it } from 'vitest';
import { firstRunCleanup, firstRunMarker } from '../src/firstRun';
import { brokenStorage, FailingStorage, MemoryStorage } from './fakeStorage';

describe('firstRunCleanup', () => {
  it('forgets the tree and carets once, and keeps preferences, widths and drafts', () => {
    const storage = new MemoryStorage();
    const kept = ['velloma11.prefs', 'velloma11.sidebarWidth', 'velloma12.noteDraft.managed', 'velloma11.caretless'];
    const legacy = ['velloma11.doc', 'velloma11.dir', 'velloma11.expanded', 'velloma11.welcomed', 'velloma11.caret.["managed","a.md"]'];
    for (const key of [...kept, ...legacy]) storage.setItem(key, '1');
    firstRunCleanup(storage);
    expect(storage.keys()).toEqual([...kept, firstRunMarker].sort());

    storage.setItem('velloma11.expanded', '[]');
    firstRunCleanup(storage);
    expect(storage.getItem('velloma11.expanded')).toBe('[]');
  });

  describe('ends silently when storage fails', () => {
    afterEach(() => {
      Reflect.deleteProperty(globalThis, 'localStorage');
    });

    // Each storage holds a legacy key, so the step would remove it and
    // write its marker if it could.
    const failing = (fails: { reads?: boolean; writes?: boolean }) =>
      new FailingStorage(fails, { 'velloma11.expanded': '[]' });

    it.each<[string, () => Storage]>([
      ['a storage whose every use throws', () => brokenStorage],
      ['a storage whose reads throw', () => failing({ reads: true })],
      ['a storage whose writes throw', () => failing({ writes: true })],
      ['a storage whose reads and writes throw', () => failing({ reads: true, writes: true })],
    ])('given %s', (_name, storage) => {
      expect(() => firstRunCleanup(storage())).not.toThrow();
    });

    it.each<[string, () => Storage | undefined]>([
      ['without storage', () => undefined],
      ['whose storage cannot even be reached', () => {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      }],
      ['whose storage reads and writes throw', () => failing({ reads: true, writes: true })],
    ])("in a web view %s, taking the web view's own", (_name, reach) => {
      Object.defineProperty(globalThis, 'localStorage', { configurable: true, get: reach });
      expect(() => firstRunCleanup()).not.toThrow();
    });
  });
});
