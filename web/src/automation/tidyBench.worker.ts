// The cleanup benchmark's worker: it times, inside the worker, the
// CommonMark parse of the text it is sent alone, or the whole cleanup of it
// (`tidyText`, which parses once to find what it must not touch), and
// answers the time with the number of edits, so that the figures leave out
// the messages to and from the page.
import { parser } from '@lezer/markdown';
import type { TidyMode } from '../typesetting/tidy';
import { tidyText } from '../typesetting/tidyText';

export interface TidyBenchRequest {
  source: string;
  // "parse": the parse alone.
  run: 'parse' | TidyMode;
}

self.addEventListener('message', (event: MessageEvent<TidyBenchRequest>) => {
  const { source, run } = event.data;
  const start = performance.now();
  const edits = run === 'parse' ? (parser.parse(source), 0) : tidyText(source, run).edits.length;
  self.postMessage({ ms: performance.now() - start, edits });
});
