// The pages of the request window on a desk of the whole height, so the
// stage's scroll bar is true though only those frames exist. Each frame
// holds its page's paper, drawn at the scale from its top left corner, and
// the page's rows once they are in.

import type { Alignment } from '../items';
import { rowsOf, type LoadedPages } from './loadedPages';
import type { PreviewJob } from './pageRows';
import { deskSize, frameBox, type Paper } from './paper';
import { PaperLine } from './PaperLine';
import type { Size } from './zoom';

export interface DeskProps {
  job: PreviewJob;
  paper: Paper;
  stage: Size;
  first: number;
  count: number;
  // The loaded rows of this job, or null while they are not in.
  loaded: LoadedPages | null;
  align: Alignment | undefined;
  en: boolean;
}

export function Desk({ job, paper, stage, first, count, loaded, align, en }: DeskProps) {
  const desk = deskSize(paper, stage);
  const { geometry } = job;
  const frames = [];
  for (let index = first; index < first + count; index += 1) {
    const box = frameBox(paper, index);
    const rows = rowsOf(loaded, index);
    const number = index + 1;
    frames.push(
      <div key={index} className="paper-frame" data-page={number} style={{ top: box.top, width: box.width, height: box.height }}>
        <article
          className="word-paper"
          data-align={align ?? 'left'}
          title={en ? 'Double-click text to edit it in the manuscript' : '双击文字可定位到原稿修改'}
          aria-label={en ? `Page ${number}` : `第 ${number} 页`}
          style={{
            width: geometry.width,
            height: paper.display === 'paged' ? geometry.height : box.height / paper.scale,
            transform: `scale(${paper.scale})`,
            transformOrigin: '0 0',
          }}
        >
          {rows?.map((row, at) => <PaperLine key={at} row={row} geometry={geometry} display={paper.display} align={align} />)}
        </article>
      </div>,
    );
  }
  return (
    <div
      className="word-desk"
      style={{ width: desk.width, height: desk.height, ['--sheet-width' as string]: `${paper.width}px` }}
    >
      {frames}
    </div>
  );
}
