// The rows of the last window of pages the core sent (`word_pages`), for the
// job named by its token. A job's pages never change, so a page that the
// previous answer of the same job already held keeps its records: rows that
// stay in view are not drawn again when the window moves.

import type { PageLine } from './pageRows';

export interface LoadedPages {
  readonly token: string;
  readonly first: number;
  readonly pages: readonly (readonly PageLine[])[];
}

export function withAnswer(previous: LoadedPages | null, answer: LoadedPages): LoadedPages {
  if (!previous || previous.token !== answer.token) return answer;
  const pages = answer.pages.map((page, i) => rowsOf(previous, answer.first + i) ?? page);
  return { ...answer, pages };
}

// The rows of page `index`, or null when the window does not hold it.
export function rowsOf(loaded: LoadedPages | null, index: number): readonly PageLine[] | null {
  if (!loaded) return null;
  return loaded.pages[index - loaded.first] ?? null;
}
