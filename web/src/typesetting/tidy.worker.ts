// The tidy worker of one cleanup preview: every message is answered with one
// reply. A failure (a start out of range) is thrown out of the handler so
// that it reaches the page as the worker's error event.

import type { TidyRequest } from './tidy';
import { tidyText } from './tidyText';

self.addEventListener('message', (event: MessageEvent<TidyRequest>) => {
  const { source, mode, start } = event.data;
  self.postMessage(tidyText(source, mode, start));
});
