// The library search pane in the middle column: a field whose term follows
// the typing (an input-method composition counts only once it ends), the
// scope, the summary, and the hits as a windowed list that the keyboard
// walks from the field. Choosing a hit asks the workbench to open it with
// the caret at the match; the pane finds only and never replaces.
//
// Excerpts are the writer's text: they are shown as text, never as markup.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { Icon } from '../components/Icon';
import { VirtualList } from '../components/VirtualList';
import type { SearchHit, SearchPaneProps } from '../workbench/slots';
import {
  composingKey,
  hitKey,
  hitName,
  initialChoice,
  maxTermLength,
  revealRow,
  rowHeight,
  scopeOptions,
  searchTarget,
  splitExcerpt,
  stepSelection,
  summaryText,
  type ScopeChoice,
} from './searchModel';
import { useLibrarySearch } from './useLibrarySearch';

// Escape belongs to whatever sits on top of the pane: a composition, a
// handler that already took the key, a modal dialog or the inline name form.
function escapeBelongsElsewhere(event: KeyboardEvent, composing: boolean): boolean {
  return (
    composing ||
    event.isComposing ||
    event.defaultPrevented ||
    document.querySelector('dialog[open]') !== null ||
    document.querySelector('.inline-name') !== null
  );
}

function Excerpt({ text, term }: { text: string; term: string }) {
  const parts = splitExcerpt(text, term);
  if ('plain' in parts) return <span>{parts.plain}</span>;
  return (
    <span>
      {parts.before}
      <mark>{parts.match}</mark>
      {parts.after}
    </span>
  );
}

export function SearchPane({ scope, en, large, rootTitle, folder, doc, close, mark, flush, jump }: SearchPaneProps) {
  const [input, setInput] = useState('');
  const [term, setTerm] = useState('');
  const [choice, setChoice] = useState<ScopeChoice>(() => initialChoice(scope, doc));
  const composing = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  const scroller = useRef<HTMLDivElement | null>(null);
  const latestClose = useRef(close);
  useLayoutEffect(() => {
    latestClose.current = close;
  });

  // The manuscript closed under "Current manuscript": the root is searched.
  const chosen: ScopeChoice = choice === 'doc' && !doc ? 'root' : choice;
  useEffect(() => {
    if (choice === 'doc' && !doc) setChoice('root');
  }, [choice, doc]);

  const search = useLibrarySearch(searchTarget(chosen, folder, doc), term, {
    flush,
    mark,
    jump,
    shown: () => {
      if (scroller.current) scroller.current.scrollTop = 0;
    },
  });
  const { result, selected } = search;
  const hits = result?.hits ?? [];
  const height = rowHeight(large);

  useEffect(() => {
    field.current?.focus();
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || escapeBelongsElsewhere(event, composing.current)) return;
      event.preventDefault();
      latestClose.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const reveal = (index: number) => {
    const element = scroller.current;
    if (!element) return;
    const top = revealRow(index, height, element.scrollTop, element.clientHeight);
    if (top !== null) element.scrollTop = top;
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (composingKey(composing.current, event.nativeEvent) || hits.length === 0) return;
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp': {
        event.preventDefault();
        const next = stepSelection(selected, hits.length, event.key === 'ArrowDown' ? 'down' : 'up');
        search.select(next);
        reveal(next);
        break;
      }
      case 'Enter':
        event.preventDefault();
        search.choose(selected >= 0 ? selected : 0);
        break;
      default:
        break;
    }
  };

  const title = scope === 'find' ? (en ? 'Find in manuscript' : '文内查找') : en ? 'Search manuscripts' : '全书查找';
  const closeLabel = en ? 'Close search' : '关闭查找';
  const fieldLabel = en ? 'Search text' : '搜索文字';
  const scopeLabel = en ? 'Search scope' : '搜索范围';

  const row = (hit: SearchHit, index: number) => (
    <button
      key={hitKey(hit)}
      type="button"
      className="search-hit"
      data-result={index}
      aria-current={index === selected ? 'true' : undefined}
      title={hit.item.rel}
      onClick={() => search.choose(index)}
    >
      <strong>{hitName(hit)}</strong>
      <Excerpt text={hit.excerpt} term={term} />
    </button>
  );

  return (
    <section className="search-pane" aria-label={title} data-loaded={hits.length}>
      <header>
        <h2>{title}</h2>
        <button type="button" className="tool" aria-label={closeLabel} title={closeLabel} onClick={() => close()}>
          <Icon name="close" size={16} />
        </button>
      </header>
      <div className="search-input">
        <Icon name="search" size={17} />
        <input
          ref={field}
          type="text"
          aria-label={fieldLabel}
          placeholder={en ? 'Search text or a name' : '搜索正文或人名'}
          maxLength={maxTermLength}
          value={input}
          onChange={(event) => {
            setInput(event.target.value);
            // WebKit deletes the selection a composition replaces with an
            // input event that is composing but comes before the
            // composition's start.
            const native = event.nativeEvent as InputEvent;
            if (!composing.current && !native.isComposing) setTerm(event.target.value);
          }}
          onCompositionStart={() => {
            composing.current = true;
          }}
          onCompositionEnd={(event) => {
            composing.current = false;
            setTerm(event.currentTarget.value);
          }}
          onKeyDown={onKeyDown}
        />
      </div>
      <div className="search-scope">
        <span>{en ? 'Scope' : '范围'}</span>
        <select aria-label={scopeLabel} value={chosen} onChange={(event) => setChoice(event.target.value as ScopeChoice)}>
          {scopeOptions(folder, rootTitle, doc !== null, en).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </div>
      <div className="search-summary">
        <span role="status">{summaryText(search, en)}</span>
        {term !== '' && (
          <button type="button" aria-label={en ? 'Refresh results' : '刷新结果'} onClick={() => search.refresh()}>
            {en ? 'Refresh' : '刷新'}
          </button>
        )}
      </div>
      {search.error !== '' && <p role="alert">{search.error}</p>}
      <VirtualList
        items={hits}
        height={height}
        label={en ? 'Search results' : '搜索结果'}
        className="search-results"
        scrollRef={scroller}
        row={row}
      />
      {result !== null && hits.length < result.total && (
        <button type="button" className="more-hits" disabled={search.loadingMore} onClick={() => search.more()}>
          {search.loadingMore ? (en ? 'Loading…' : '读取中…') : en ? 'More results' : '更多结果'}
        </button>
      )}
    </section>
  );
}
