// The page's one road to the native core and the core's road back.
//
// `invokeCommand` POSTs the arguments as JSON to "/ipc/<name>" on the page's
// own origin; the reply is the decoded JSON value, or an ArrayBuffer for the
// commands that answer raw bytes; a failure rejects with the command's error
// text, a plain string. No retry, no time-out, no queueing here.
//
// Events arrive through the one dispatcher that the shell calls,
// `globalThis.__velloma.dispatch(name, payload)`.

import { closeRequestEvent, EventHub, type Listener, type Unlisten } from './events';

export type CommandArgs = Record<string, unknown>;

export async function invokeCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  let response: Response;
  try {
    response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      // JSON.stringify leaves out keys whose value is undefined.
      body: JSON.stringify(args),
    });
  } catch (error) {
    throw String(error);
  }
  if (!response.ok) throw await response.text();
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/json')) return (await response.json()) as T;
  return (await response.arrayBuffer()) as T;
}

const hub = new EventHub();

export function listen(name: string, listener: Listener): Promise<Unlisten> {
  return Promise.resolve(hub.listen(name, listener));
}

// The window's close request; the page always cancels it and closes the
// window itself when it is ready.
export function onCloseRequested(listener: () => void): Promise<Unlisten> {
  return listen(closeRequestEvent, () => listener());
}

declare global {
  // eslint-disable-next-line no-var
  var __velloma: {
    dispatch(name: string, payload: unknown): boolean;
    listen(name: string, listener: Listener): Unlisten;
    invoke(name: string, args?: CommandArgs): Promise<unknown>;
  };
}

globalThis.__velloma = {
  dispatch: (name, payload) => hub.dispatch(name, payload),
  listen: (name, listener) => hub.listen(name, listener),
  invoke: (name, args) => invokeCommand(name, args),
};
