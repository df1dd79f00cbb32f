import { afterEach, describe, expect, it, vi } from 'vitest';
import { EventHub } from '../src/events';
import { invokeCommand, listen } from '../src/transport';

afterEach(() => vi.unstubAllGlobals());

function reply(status: number, type: string, body: BodyInit) {
  const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status, headers: { 'Content-Type': type } }));
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

describe('invokeCommand', () => {
  it('posts the arguments as JSON without the undefined ones', async () => {
    const fetch = reply(200, 'application/json', 'null');
    await expect(invokeCommand('export_text', { at: { root: 'managed', rel: '' }, layout: undefined, en: false })).resolves.toBeNull();
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('/ipc/export_text');
    expect(init.method).toBe('POST');
    expect(JSON.parse(init.body as string)).toEqual({ at: { root: 'managed', rel: '' }, en: false });
  });

  it('answers JSON values and raw bytes', async () => {
    reply(200, 'application/json', '{"tree":[1]}');
    await expect(invokeCommand('workspace')).resolves.toEqual({ tree: [1] });
    reply(200, 'application/octet-stream', new Uint8Array([0, 255, 128]));
    const bytes = await invokeCommand<ArrayBuffer>('read_document', {});
    expect(bytes).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(bytes)]).toEqual([0, 255, 128]);
  });

  it('rejects with the error text itself', async () => {
    reply(400, 'text/plain; charset=utf-8', 'CONFLICT');
    await expect(invokeCommand('save_document', {})).rejects.toBe('CONFLICT');
    reply(404, 'text/plain; charset=utf-8', 'Command nope not found');
    await expect(invokeCommand('nope')).rejects.toBe('Command nope not found');
  });
});

describe('events', () => {
  it('count as delivered only when someone listens', () => {
    const failures: unknown[] = [];
    const hub = new EventHub((e) => failures.push(e));
    expect(hub.dispatch('reredi-quit', null)).toBe(false);
    const heard: unknown[] = [];
    const unlisten = hub.listen('reredi-menu', (id) => heard.push(id));
    hub.listen('reredi-menu', () => {
      throw new Error('one listener fails');
    });
    hub.listen('reredi-menu', (id) => heard.push(`again ${id}`));
    expect(hub.dispatch('reredi-menu', 'day')).toBe(true);
    expect(heard).toEqual(['day', 'again day']);
    expect(failures).toEqual([new Error('one listener fails')]);
    unlisten();
    hub.dispatch('reredi-menu', 'night');
    expect(heard).toEqual(['day', 'again day', 'again night']);
  });

  it('reach the page through the dispatcher the shell calls', async () => {
    const heard: unknown[] = [];
    const unlisten = await listen('reredi-files-dropped', (p) => heard.push(p));
    expect(globalThis.__velloma.dispatch('reredi-files-dropped', [10, 20])).toBe(true);
    unlisten();
    expect(globalThis.__velloma.dispatch('reredi-files-dropped', [1, 2])).toBe(false);
    expect(heard).toEqual([[10, 20]]);
  });
});
