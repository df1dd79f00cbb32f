import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  readDisplay,
  readZoomSetting,
  scaleOf,
  stepZoom,
  storedDisplay,
  storedZoom,
  writeDisplay,
  writeZoomSetting,
  zoomChoice,
  zoomFromChoice,
  zoomPercent,
} from '../../src/preview/zoom';
import { MemoryStorage } from '../fakeStorage';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => vi.unstubAllGlobals());

describe('stored zoom and display', () => {
  it.each([
    [3, 'width'],
    ['wide', 'width'],
    [0.5, 0.5],
    ['page', 'page'],
    ['width', 'width'],
    [0.25, 0.25],
    [2, 2],
    [0.24, 'width'],
    ['0.5', 'width'],
    [null, 'width'],
    [[1], 'width'],
  ])('zoom %j reads as %j', (value, setting) => {
    expect(storedZoom(value)).toBe(setting);
  });

  it.each([
    ['continuous', 'continuous'],
    ['paged', 'paged'],
    ['Continuous', 'paged'],
    [undefined, 'paged'],
  ])('display %j reads as %j', (value, display) => {
    expect(storedDisplay(value)).toBe(display);
  });

  it('are read from and written to the page storage', () => {
    expect([readZoomSetting(), readDisplay()]).toEqual(['width', 'paged']);
    storage.setItem('velloma11.wordZoom', '{broken');
    expect(readZoomSetting()).toBe('width');
    writeZoomSetting(0.5);
    writeDisplay('continuous');
    expect([storage.getItem('velloma11.wordZoom'), storage.getItem('velloma11.wordDisplay')]).toEqual(['0.5', '"continuous"']);
    expect([readZoomSetting(), readDisplay()]).toEqual([0.5, 'continuous']);
    writeZoomSetting('page');
    expect(readZoomSetting()).toBe('page');
  });
});

describe('scaleOf', () => {
  const a4 = { width: 793.7333333333333, height: 1122.5333333333333 };
  it.each([
    ['a number as it is', 0.3, { width: 2000, height: 2000 }, 0.3],
    ['the width fitted inside 16 px each side', 'width', { width: 825.7333333333333, height: 100 }, 1],
    ['a page fitted by its height', 'page', { width: 2000, height: 593.2666666666667 }, 0.5],
    ['a page fitted by its width', 'page', { width: 429.0, height: 5000 }, 0.5 * (397 / 396.8666666666667)],
    ['never below 0.06', 'width', { width: 1, height: 1 }, 0.06],
    ['never above 2', 'width', { width: 5000, height: 100 }, 2],
  ] as const)('%s', (_name, setting, stage, scale) => {
    expect(scaleOf(setting, stage, a4)).toBeCloseTo(scale, 12);
  });
});

describe('stepZoom', () => {
  it.each([
    [0.87, 1, 1],
    [0.87, -1, 0.8],
    [1.96, 1, 2],
    [2, 1, 2],
    [0.3, -1, 0.25],
    [0.25, -1, 0.25],
    [0.06, 1, 0.25],
    [1, -1, 0.9],
  ] as const)('from %d by %d gives %d', (scale, direction, next) => {
    expect(stepZoom(scale, direction)).toBe(next);
  });

  it('shows the scale as a whole percentage', () => {
    expect(zoomPercent(0.874)).toBe('87%');
    expect(zoomPercent(stepZoom(0.874, 1))).toBe('100%');
  });
});

describe('the zoom list', () => {
  it('shows the hidden custom entry for a number and sets 1 for actual size', () => {
    expect([zoomChoice('width'), zoomChoice('page'), zoomChoice(1), zoomChoice(0.5)]).toEqual(['width', 'page', 'manual', 'manual']);
    expect([zoomFromChoice('width'), zoomFromChoice('page'), zoomFromChoice('actual'), zoomFromChoice('manual')]).toEqual([
      'width',
      'page',
      1,
      null,
    ]);
  });
});
