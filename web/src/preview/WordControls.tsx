// The preview's control bar: paged or continuous display, the way back to
// the text, page navigation with the page field, and zoom.

import type { KeyboardEvent } from 'react';
import { Icon } from '../components/Icon';
import { pageFieldTarget } from './pageField';
import { zoomChoice, zoomFromChoice, zoomPercent, type Display, type ZoomChoice, type ZoomSetting } from './zoom';

export interface WordControlsProps {
  en: boolean;
  display: Display;
  setDisplay(display: Display): void;
  // Ready and without error: the pages on screen can be acted on.
  ready: boolean;
  error: boolean;
  page: number;
  count: number;
  pageField: string;
  setPageField(text: string): void;
  goToPage(index: number): void;
  editHere(): void;
  scale: number;
  zoom: ZoomSetting;
  setZoom(setting: ZoomSetting): void;
  stepZoom(direction: 1 | -1): void;
}

const displays: readonly { display: Display; zh: string; en: string }[] = [
  { display: 'paged', zh: '分页', en: 'Paged' },
  { display: 'continuous', zh: '连续', en: 'Continuous' },
];

export function WordControls(props: WordControlsProps) {
  const { en, display, ready, error, page, count, scale, zoom } = props;
  const pick = (zh: string, english: string) => (en ? english : zh);
  const editLabel = pick('编辑此处原文', 'Edit this passage');

  const leaveField = () => {
    const target = pageFieldTarget(props.pageField, page);
    if (target === page) props.setPageField(String(page + 1));
    else props.goToPage(target);
  };
  const fieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') event.currentTarget.blur();
  };

  return (
    <div className="word-controls" role="group" aria-label={pick('页面与缩放', 'Pages and zoom')}>
      <div className="page-modes" role="group" aria-label={pick('阅读方式', 'Page layout')}>
        {displays.map((entry) => (
          <button
            key={entry.display}
            type="button"
            data-display={entry.display}
            aria-pressed={display === entry.display}
            onClick={() => props.setDisplay(entry.display)}
          >
            {pick(entry.zh, entry.en)}
          </button>
        ))}
      </div>
      <div className="page-navigation">
        <button
          type="button"
          className="page-edit"
          data-edit-source=""
          aria-label={editLabel}
          title={editLabel}
          disabled={!ready || error}
          onClick={() => props.editHere()}
        >
          <Icon name="write" size={15} />
        </button>
        <button
          type="button"
          data-page-action="prev"
          aria-label={pick('上一页', 'Previous page')}
          disabled={!ready || page <= 0}
          onClick={() => props.goToPage(page - 1)}
        >
          {'\u2039'}
        </button>
        <input
          type="text"
          inputMode="numeric"
          aria-label={pick('跳转到页', 'Go to page')}
          value={props.pageField}
          onChange={(event) => props.setPageField(event.target.value)}
          onFocus={(event) => event.target.select()}
          onBlur={leaveField}
          onKeyDown={fieldKey}
        />
        <span className="page-total">/ {count}</span>
        <button
          type="button"
          data-page-action="next"
          aria-label={pick('下一页', 'Next page')}
          disabled={!ready || page >= count - 1}
          onClick={() => props.goToPage(page + 1)}
        >
          {'\u203a'}
        </button>
      </div>
      <div className="page-zoom">
        <button
          type="button"
          data-zoom="out"
          aria-label={pick('缩小页面', 'Zoom out')}
          disabled={scale <= 0.25}
          onClick={() => props.stepZoom(-1)}
        >
          {'\u2212'}
        </button>
        <output aria-label={pick('页面缩放', 'Page zoom')}>{zoomPercent(scale)}</output>
        <button
          type="button"
          data-zoom="in"
          aria-label={pick('放大页面', 'Zoom in')}
          disabled={scale >= 2}
          onClick={() => props.stepZoom(1)}
        >
          {'\uff0b'}
        </button>
        <select
          aria-label={pick('缩放方式', 'Zoom setting')}
          value={zoomChoice(zoom)}
          onChange={(event) => {
            const setting = zoomFromChoice(event.target.value as ZoomChoice);
            if (setting !== null) props.setZoom(setting);
          }}
        >
          <option value="width">{pick('适合页宽', 'Fit width')}</option>
          <option value="page">{pick('整页', 'Fit page')}</option>
          <option value="actual">100%</option>
          <option value="manual" hidden>
            {pick('自定', 'Custom')}
          </option>
        </select>
      </div>
    </div>
  );
}
