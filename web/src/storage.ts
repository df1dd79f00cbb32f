// The page's local storage. Its own keys begin with "velloma11."; a value is
// JSON. Storage that cannot be read or written never stops the page: reads
// fall back, writes are dropped.

export const storagePrefix = 'velloma11.';

function store(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function readStored<T>(name: string, fallback: T): T {
  try {
    const text = store()?.getItem(storagePrefix + name);
    if (text === null || text === undefined) return fallback;
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeStored(name: string, value: unknown): void {
  try {
    store()?.setItem(storagePrefix + name, JSON.stringify(value));
  } catch {
    // Dropped: the page goes on with its state in memory.
  }
}
