// The map export worker: makes the text of one exported map per message, so
// a large map does not hold up the page. It keeps nothing between messages.

import { answerExport, type ExportRequest } from './drawExport';

addEventListener('message', (event: MessageEvent<ExportRequest>) => {
  postMessage(answerExport(event.data));
});
