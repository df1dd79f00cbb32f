// One row from the core on the paper. `PaperLine` places it and carries the
// attributes the way back to the manuscript reads; `PaperRow` draws its
// text. The text is the writer's and is only ever drawn as text nodes.
//
// A row is drawn again only when its record or its justification changes:
// the records of a job never change, so scrolling, zooming and a new window
// of the same job leave drawn rows alone.

import { memo, type CSSProperties } from 'react';
import type { Alignment } from '../items';
import { justifyUnits } from './justify';
import type { Fragment, Geometry, PageLine } from './pageRows';
import { lineLook, runPieces } from './paperLine';
import type { Display } from './zoom';

export interface PaperLineProps {
  row: PageLine;
  geometry: Geometry;
  display: Display;
  align: Alignment | undefined;
}

export const PaperLine = memo(function PaperLine({ row, geometry, display, align }: PaperLineProps) {
  const look = lineLook(row, geometry, display, align);
  const style: CSSProperties = {
    top: look.top,
    left: look.left,
    right: look.right,
    textAlign: look.align,
    fontSize: look.fontSize,
    lineHeight: `${look.lineHeight}px`,
    fontWeight: look.fontWeight,
  };
  return (
    <div className="paper-line" {...look.attributes} style={style}>
      <PaperRow row={row} justified={look.justified} />
    </div>
  );
});

export interface PaperRowProps {
  row: PageLine;
  // Spread unit by unit over the row.
  justified: boolean;
}

export const PaperRow = memo(function PaperRow({ row, justified }: PaperRowProps) {
  if (row.rule) return <hr className="paper-rule" />;
  // An empty row keeps its height.
  if (row.text === '') return <>{'\u00a0'}</>;
  if (!justified) return <Pieces text={row.text} runs={row.runs} start={0} end={row.text.length} />;
  return (
    <>
      {justifyUnits(row.text).map(({ start, end }) => (
        <span key={start}>
          <Pieces text={row.text} runs={row.runs} start={start} end={end} />
        </span>
      ))}
    </>
  );
});

interface PiecesProps {
  text: string;
  runs: readonly Fragment[];
  start: number;
  end: number;
}

// The part [start, end) of a row: plain text without runs, else one span per
// run it overlaps.
function Pieces({ text, runs, start, end }: PiecesProps) {
  if (runs.length === 0) return <>{text.slice(start, end)}</>;
  return (
    <>
      {runPieces(text, runs, start, end).map((piece, index) => (
        <span key={index} style={pieceStyle(piece.size, piece.bold, piece.italic)}>
          {piece.text}
        </span>
      ))}
    </>
  );
}

function pieceStyle(size: number | undefined, bold: boolean, italic: boolean): CSSProperties | undefined {
  const style: CSSProperties = {};
  if (size !== undefined) style.fontSize = size;
  if (bold) style.fontWeight = 700;
  if (italic) style.fontStyle = 'italic';
  return Object.keys(style).length > 0 ? style : undefined;
}
