import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { changePreferences, defaultPreferences, loadPreferences } from '../src/preferences';
import { readStored, writeStored } from '../src/storage';
import { brokenStorage, MemoryStorage } from './fakeStorage';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => vi.unstubAllGlobals());

describe('preferences', () => {
  it('start in Chinese, day theme, panels shown and the default page style', () => {
    expect(loadPreferences()).toEqual({
      uiSize: 'standard', en: false, dark: false, focus: false, left: true, middle: true, details: true,
      size: 19, leading: 1.85, gap: 0, width: 720, indent: 0, align: 'left', typewriter: false,
    });
  });

  it('take the defaults only for the stored values that are bad', () => {
    storage.setItem('velloma11.prefs', JSON.stringify({
      size: '20', leading: null, align: 'middle', uiSize: 'huge', dark: true, width: 800, future: [1],
    }));
    expect(loadPreferences()).toEqual({ ...defaultPreferences, dark: true, width: 800, future: [1] });
  });

  it.each([
    ['text that is not JSON', '{size:'],
    ['a list', '[1,2]'],
    ['null', 'null'],
  ])('treat %s as absent', (_name, stored) => {
    storage.setItem('velloma11.prefs', stored);
    expect(loadPreferences()).toEqual(defaultPreferences);
  });

  it('are written whole on a change, unknown keys included', () => {
    storage.setItem('velloma11.prefs', JSON.stringify({ future: 'kept' }));
    const next = changePreferences(loadPreferences(), { en: true });
    expect(next.en).toBe(true);
    expect(JSON.parse(storage.getItem('velloma11.prefs')!)).toEqual({ ...defaultPreferences, future: 'kept', en: true });
  });
});

describe('stored values', () => {
  it('live under the prefix as JSON and fall back when absent or unreadable', () => {
    writeStored('sidebarWidth', 240);
    expect(storage.getItem('velloma11.sidebarWidth')).toBe('240');
    expect(readStored('sidebarWidth', null)).toBe(240);
    expect(readStored('middleWidth', 'natural')).toBe('natural');
    vi.stubGlobal('localStorage', brokenStorage);
    expect(readStored('sidebarWidth', 'fallback')).toBe('fallback');
    expect(() => writeStored('sidebarWidth', 1)).not.toThrow();
    expect(loadPreferences()).toEqual(defaultPreferences);
  });
});
