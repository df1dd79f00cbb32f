// The library search pane's plain data and rules: what is searched, the
// scope's options, walking the hits by keyboard, keeping the chosen row in
// view, the texts of the summary, and where the term stands in an excerpt.

import { baseName, type Item } from '../items';
import type { SearchHit } from '../workbench/slots';

// What `find_in_library` answers: every match counted, at most 150 hits.
export interface SearchResult {
  total: number;
  hits: SearchHit[];
}

export type ScopeChoice = 'doc' | 'folder' | 'root';

// The core refuses longer queries.
export const maxTermLength = 512;
export const debounceMs = 180;

export function rowHeight(large: boolean): number {
  return large ? 104 : 88;
}

// "Find" starts in the open manuscript; "search", and "find" with nothing
// open, in the whole root.
export function initialChoice(scope: 'find' | 'search', doc: Item | null): ScopeChoice {
  return scope === 'find' && doc ? 'doc' : 'root';
}

// The open manuscript for "doc" (the root once it has closed), the folder
// the pane opened in, or that folder's root.
export function searchTarget(choice: ScopeChoice, folder: Item, doc: Item | null): Item {
  switch (choice) {
    case 'doc':
      return doc ?? { root: folder.root, rel: '' };
    case 'folder':
      return folder;
    case 'root':
      return { root: folder.root, rel: '' };
    default: {
      const never: never = choice;
      return never;
    }
  }
}

export interface ScopeOption {
  value: ScopeChoice;
  label: string;
}

export function scopeOptions(folder: Item, rootTitle: string, docOpen: boolean, en: boolean): ScopeOption[] {
  const options: ScopeOption[] = [
    { value: 'root', label: `${en ? 'Entire library' : '整部作品'} · ${rootTitle}` },
    { value: 'folder', label: `${en ? 'Current folder' : '当前文件夹'} · ${folder.rel === '' ? rootTitle : folder.rel}` },
  ];
  if (docOpen) options.push({ value: 'doc', label: en ? 'Current manuscript' : '当前文稿' });
  return options;
}

// ArrowDown goes from the last hit back to the first, ArrowUp from the first
// (or from none) to the last; from no selection ArrowDown takes the first.
export function stepSelection(selected: number, count: number, direction: 'down' | 'up'): number {
  if (count === 0) return -1;
  if (direction === 'down') return selected < 0 || selected >= count - 1 ? 0 : selected + 1;
  return selected <= 0 ? count - 1 : selected - 1;
}

// The scroll offset that shows the row wholly, moving as little as
// possible; null when it is already wholly visible.
export function revealRow(index: number, height: number, scrollTop: number, viewport: number): number | null {
  const top = index * height;
  if (top < scrollTop) return top;
  if (top + height > scrollTop + viewport) return Math.max(0, top + height - viewport);
  return null;
}

export interface SummaryState {
  searching: boolean;
  result: SearchResult | null;
}

export function summaryText({ searching, result }: SummaryState, en: boolean): string {
  if (searching) return en ? 'Searching…' : '正在检索…';
  if (!result) return en ? 'Enter text to search' : '输入文字开始查找';
  if (result.total === 0) return en ? 'No matches' : '没有找到匹配的正文';
  return en ? `${result.total} matches` : `共 ${result.total} 处`;
}

// An excerpt cut around its first exact occurrence of the term; the excerpt
// alone when the term is not in it.
export type ExcerptParts = { plain: string } | { before: string; match: string; after: string };

export function splitExcerpt(excerpt: string, term: string): ExcerptParts {
  const at = term === '' ? -1 : excerpt.indexOf(term);
  if (at < 0) return { plain: excerpt };
  return { before: excerpt.slice(0, at), match: term, after: excerpt.slice(at + term.length) };
}

export function hitKey(hit: SearchHit): string {
  return JSON.stringify([hit.item.root, hit.item.rel, hit.at]);
}

export function hitName(hit: SearchHit): string {
  return baseName(hit.item.rel);
}

// A key that belongs to an input-method composition: the pane's own flag,
// the event's, or the key code WebKit gives a key the input method took
// (the Enter that confirms a composition arrives so, after it ended).
export function composingKey(composing: boolean, event: { isComposing: boolean; keyCode: number }): boolean {
  return composing || event.isComposing || event.keyCode === 229;
}
