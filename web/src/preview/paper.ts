// Where the preview's pages lie on the stage. Paged, pages follow each other
// at a fixed pitch with a 16 px gap; continuous, they join without their top
// and bottom margins, at the tops the layout measured (`flow`). Only a
// window of pages around the visible one is fetched and framed: from the
// page before the current one to two past the last visible one, at least 3
// and at most 16, never past the end.

import type { PageLine, PreparedPages } from './pageRows';
import { scaleOf, type Display, type Size, type ZoomSetting } from './zoom';

export const pageGap = 16;
export const maxWindow = 16;
const minWindow = 3;
// Without a job the page is taken as A4 at 96 dpi.
const defaultPage: Size = { width: 794, height: 1123 };

export interface Paper {
  readonly display: Display;
  readonly scale: number;
  // One page on screen.
  readonly width: number;
  readonly height: number;
  // From one paged page's top to the next one's.
  readonly pitch: number;
  readonly count: number;
  readonly flow: readonly number[];
}

export interface PageWindow {
  readonly first: number;
  readonly count: number;
}

export function paperOf(job: PreparedPages | null, zoom: ZoomSetting, display: Display, stage: Size): Paper {
  const page = job ? job.geometry : defaultPage;
  const scale = scaleOf(zoom, stage, page);
  const height = page.height * scale;
  return {
    display,
    scale,
    width: page.width * scale,
    height,
    pitch: height + pageGap,
    count: job ? Math.max(1, job.starts.length) : 1,
    flow: job ? job.flow : [],
  };
}

// The last index whose value is at most `value`, 0 when there is none; the
// first element counts as at most the value without being compared.
export function lastAtOrBefore(list: readonly number[], value: number): number {
  let low = 0;
  let high = list.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >>> 1;
    if (list[middle]! <= value) low = middle;
    else high = middle - 1;
  }
  return Math.max(0, low);
}

export function pageTop(paper: Paper, index: number): number {
  return paper.display === 'paged' ? index * paper.pitch : (paper.flow[index] ?? 0) * paper.scale;
}

export function pageHeight(paper: Paper, index: number): number {
  return paper.display === 'paged' ? paper.height : pageTop(paper, index + 1) - pageTop(paper, index);
}

export function clampPage(paper: Paper, index: number): number {
  return Math.min(paper.count - 1, Math.max(0, index));
}

// The page at a distance `y` from the top of the desk's pages.
export function pageAt(paper: Paper, y: number): number {
  const index = paper.display === 'paged' ? Math.floor(y / paper.pitch) : lastAtOrBefore(paper.flow, y / paper.scale);
  return clampPage(paper, index);
}

export function requestWindow(paper: Paper, page: number, stageHeight: number): PageWindow {
  const current = clampPage(paper, page);
  const first = Math.max(0, current - 1);
  const lastVisible = pageAt(paper, pageTop(paper, current) + stageHeight);
  return { first, count: Math.min(maxWindow, paper.count - first, Math.max(minWindow, lastVisible + 3 - first)) };
}

// The desk carries every page's height, so the scroll bar is true though
// only the window's frames exist, and room to bring the last page to the top.
export function deskSize(paper: Paper, stage: Size): Size {
  return {
    width: Math.max(stage.width, paper.width + 2 * pageGap),
    height:
      pageTop(paper, paper.count) + 2 * pageGap + Math.max(0, stage.height - pageHeight(paper, paper.count - 1) - 2 * pageGap),
  };
}

// A page's frame on the desk.
export function frameBox(paper: Paper, index: number): { top: number; width: number; height: number } {
  return { top: pageGap + pageTop(paper, index), width: paper.width, height: pageHeight(paper, index) };
}

// The page that holds a manuscript offset, by the pages' start offsets.
export function pageHolding(starts: readonly number[], offset: number): number {
  return lastAtOrBefore(starts, offset);
}

// The row a jump to a manuscript offset shows: the first row of the page at
// or after the offset, else the page's last row.
export function targetRow(rows: readonly PageLine[], from: number): PageLine | undefined {
  return rows.find((row) => row.from >= from) ?? rows.at(-1);
}

// The stage's scroll top that brings a row of a page to the top.
export function rowScrollTop(paper: Paper, page: number, row: PageLine, marginY: number): number {
  const top = paper.display === 'continuous' ? row.top - marginY : row.top;
  return Math.max(0, pageTop(paper, page) + top * paper.scale);
}
