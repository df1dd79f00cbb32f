// What the core sends for a page preview: the layout job's page positions
// and geometry (`prepare_word`), and the rows of a window of pages
// (`word_pages`). Lengths are pixels of the unscaled paper; offsets are
// UTF-16 units of the manuscript's text, run offsets count from the start of
// their row's text.

import type { Alignment } from '../items';

export interface Geometry {
  readonly width: number;
  readonly height: number;
  readonly marginX: number;
  readonly marginY: number;
  // Font size and row height by paragraph level: 0 body, 1 to 6 headings,
  // 7 the title line.
  readonly sizes: readonly number[];
  readonly heights: readonly number[];
  readonly gap: number;
  readonly indent: number;
}

export interface Fragment {
  readonly start: number;
  readonly end: number;
  readonly source: number;
  readonly bold: boolean;
  readonly italic: boolean;
  readonly size?: number;
}

export interface RowLayout {
  readonly height: number;
  readonly margin: number;
  readonly indent: number;
  readonly align: Alignment | null;
}

export interface PageLine {
  readonly layout: RowLayout;
  readonly text: string;
  readonly from: number;
  readonly top: number;
  readonly level: number;
  readonly first: boolean;
  readonly last: boolean;
  readonly rule: boolean;
  readonly runs: readonly Fragment[];
}

// The `prepare_word` reply: `flow` holds the top of every page in the
// continuous strip and then its end, one entry more than `starts`.
export interface PreparedPages {
  readonly flow: readonly number[];
  readonly geometry: Geometry;
  readonly starts: readonly number[];
}

export interface PreviewJob extends PreparedPages {
  readonly token: string;
  readonly revision: string;
}
