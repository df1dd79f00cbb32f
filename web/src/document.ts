// Reading a manuscript: the core answers 64 ASCII characters of revision and
// then the file's bytes as stored. The page works on the text with one
// leading byte-order mark dropped and every CR LF and lone CR made LF; all
// offsets it exchanges with the core count UTF-16 units of that text.

import type { Item } from './items';
import { invokeCommand } from './transport';

export interface DocumentText {
  revision: string;
  text: string;
}

const revisionLength = 64;

export function decodeDocument(bytes: Uint8Array): DocumentText {
  if (bytes.length < revisionLength) throw new Error('INVALID_DOCUMENT');
  const strict = () => new TextDecoder('utf-8', { fatal: true });
  const revision = strict().decode(bytes.subarray(0, revisionLength));
  // The decoder drops one leading byte-order mark by default.
  const text = strict().decode(bytes.subarray(revisionLength)).replace(/\r\n?/g, '\n');
  return { revision, text };
}

export async function readDocument(item: Item, command = 'read_document'): Promise<DocumentText> {
  const reply = await invokeCommand<ArrayBuffer>(command, { at: item });
  return decodeDocument(new Uint8Array(reply));
}
