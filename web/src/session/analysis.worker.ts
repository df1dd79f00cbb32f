// The analysis worker of one open manuscript. A failure is thrown out of the
// message handler so that it reaches the page as the worker's error event.

import { AnalysisReplies } from './AnalysisReplies';
import type { AnalysisRequest } from './analysis';

const replies = new AnalysisReplies((reply) => self.postMessage(reply));

self.addEventListener('message', (event: MessageEvent<AnalysisRequest>) => replies.receive(event.data));
