// The preview's zoom and display settings: how they are read back from
// storage, the scale they give on a stage of a given size, and the zoom
// steps. Both settings are written on every change.

import { readStored, writeStored } from '../storage';

// Fit the page width, fit the whole page, or a fixed scale.
export type ZoomSetting = 'width' | 'page' | number;
export type Display = 'paged' | 'continuous';
// The zoom list's entries; "manual" is the hidden one shown for a number.
export type ZoomChoice = 'width' | 'page' | 'actual' | 'manual';

export interface Size {
  readonly width: number;
  readonly height: number;
}

const zoomKey = 'wordZoom';
const displayKey = 'wordDisplay';
const stepMin = 0.25;
const stepMax = 2;
const fitMin = 0.06;
const fitMax = 2;
// The stage keeps 16 px around the paper.
const stagePadding = 32;

export function storedZoom(value: unknown): ZoomSetting {
  if (value === 'width' || value === 'page') return value;
  if (typeof value === 'number' && value >= stepMin && value <= stepMax) return value;
  return 'width';
}

export function storedDisplay(value: unknown): Display {
  return value === 'continuous' ? 'continuous' : 'paged';
}

export function readZoomSetting(): ZoomSetting {
  return storedZoom(readStored<unknown>(zoomKey, null));
}

export function writeZoomSetting(setting: ZoomSetting): void {
  writeStored(zoomKey, setting);
}

export function readDisplay(): Display {
  return storedDisplay(readStored<unknown>(displayKey, null));
}

export function writeDisplay(display: Display): void {
  writeStored(displayKey, display);
}

// Screen pixels per paper pixel. A fitted scale stays between 0.06 and 2.
export function scaleOf(setting: ZoomSetting, stage: Size, page: Size): number {
  if (typeof setting === 'number') return setting;
  const byWidth = (stage.width - stagePadding) / page.width;
  const byHeight = setting === 'page' ? (stage.height - stagePadding) / page.height : Infinity;
  return Math.max(fitMin, Math.min(byWidth, byHeight, fitMax));
}

// "−" and "＋": 0.1 from the scale on screen, to one decimal, so a step from
// a fitted 0.87 lands on 1.
export function stepZoom(scale: number, direction: 1 | -1): number {
  return Math.min(stepMax, Math.max(stepMin, Math.round((scale + 0.1 * direction) * 10) / 10));
}

export function zoomPercent(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}

export function zoomChoice(setting: ZoomSetting): ZoomChoice {
  return typeof setting === 'number' ? 'manual' : setting;
}

// The setting an entry of the zoom list chooses; the hidden "manual" entry
// chooses nothing.
export function zoomFromChoice(choice: ZoomChoice): ZoomSetting | null {
  switch (choice) {
    case 'width':
    case 'page':
      return choice;
    case 'actual':
      return 1;
    case 'manual':
      return null;
    default: {
      const unhandled: never = choice;
      return unhandled;
    }
  }
}
