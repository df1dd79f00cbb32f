import { describe, expect, it } from 'vitest';
import { firstRunCleanup, firstRunMarker } from '../src/firstRun';
import { brokenStorage, MemoryStorage } from './fakeStorage';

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

  it('ends silently when storage is unavailable', () => {
    expect(() => firstRunCleanup(brokenStorage)).not.toThrow();
    expect(() => firstRunCleanup(undefined)).not.toThrow();
  });
});
