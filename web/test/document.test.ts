import { describe, expect, it } from 'vitest';
import { decodeDocument } from '../src/document';

const revision = 'a'.repeat(64);
const bytes = (...parts: (string | number[])[]) => {
  const chunks = parts.map((p) => (typeof p === 'string' ? new TextEncoder().encode(p) : Uint8Array.from(p)));
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
};

describe('decodeDocument', () => {
  it.each([
    ['exactly the revision', bytes(revision), ''],
    ['CR LF and lone CR become LF', bytes(revision, 'a\r\nb\rc\n\r\nd'), 'a\nb\nc\n\nd'],
    ['one leading byte-order mark is dropped', bytes(revision, [0xef, 0xbb, 0xbf], '第一章'), '第一章'],
    ['a second mark stays', bytes(revision, [0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf], 'x'), '\ufeffx'],
  ])('%s', (_name, reply, text) => {
    expect(decodeDocument(reply)).toEqual({ revision, text });
  });

  it('refuses a reply shorter than a revision and invalid UTF-8', () => {
    expect(() => decodeDocument(bytes('a'.repeat(63)))).toThrow('INVALID_DOCUMENT');
    expect(String(catchFrom(() => decodeDocument(bytes('a'.repeat(63)))))).toBe('Error: INVALID_DOCUMENT');
    expect(() => decodeDocument(bytes(revision, [0xc3, 0x28]))).toThrow(TypeError);
    expect(() => decodeDocument(bytes('a'.repeat(63), [0xff]))).toThrow(TypeError);
  });
});

function catchFrom(f: () => unknown): unknown {
  try {
    f();
  } catch (e) {
    return e;
  }
  return undefined;
}
