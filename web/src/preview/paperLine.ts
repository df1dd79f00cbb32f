// How one row from the core is drawn on the paper: its attributes (which the
// way back to the manuscript reads), its placement and font, and its text cut
// into the pieces of its runs. Placement is in unscaled paper pixels.

import type { Alignment } from '../items';
import type { Fragment, Geometry, PageLine } from './pageRows';
import type { Display } from './zoom';

export interface LineLook {
  readonly attributes: Readonly<Record<string, string>>;
  readonly align: Alignment;
  readonly top: number;
  readonly left: number;
  readonly right: number;
  readonly fontSize: number;
  readonly lineHeight: number;
  readonly fontWeight: 700 | 600 | 400;
  // Spread unit by unit: a justified row that does not end its paragraph.
  readonly justified: boolean;
}

export interface RunPiece {
  readonly text: string;
  readonly size?: number;
  readonly bold: boolean;
  readonly italic: boolean;
}

const titleLevel = 7;

export function lineLook(line: PageLine, geometry: Geometry, display: Display, styleAlign: Alignment | undefined): LineLook {
  const align = line.layout.align ?? styleAlign ?? 'left';
  const attributes: Record<string, string> = {
    'data-from': String(line.from),
    'data-units': String(line.text.length),
    'data-align': align,
    'data-level': String(line.level),
    'data-first': String(line.first),
    'data-last': String(line.last),
  };
  if (line.runs.length > 0) attributes['data-runs'] = JSON.stringify(line.runs);
  const { margin, indent, height } = line.layout;
  return {
    attributes,
    align,
    // Continuous pages join without their top margins.
    top: display === 'continuous' ? line.top - geometry.marginY : line.top,
    left: line.first ? margin + indent : margin,
    right: margin,
    fontSize: geometry.sizes[line.level] ?? geometry.sizes[0] ?? 0,
    lineHeight: height,
    fontWeight: line.level === titleLevel ? 700 : line.level >= 1 ? 600 : 400,
    justified: align === 'justify' && !line.last,
  };
}

// The part [start, end) of a row's text, cut by the runs that overlap it; a
// row without runs is one plain piece.
export function runPieces(text: string, runs: readonly Fragment[], start = 0, end = text.length): RunPiece[] {
  if (runs.length === 0) return [{ text: text.slice(start, end), bold: false, italic: false }];
  const pieces: RunPiece[] = [];
  for (const run of runs) {
    if (run.end <= start || run.start >= end) continue;
    const piece = { text: text.slice(Math.max(run.start, start), Math.min(run.end, end)), bold: run.bold, italic: run.italic };
    pieces.push(run.size === undefined ? piece : { ...piece, size: run.size });
  }
  return pieces;
}
