// Events from the core to the page. The shell calls `dispatch` with an
// event's name and payload; it answers whether any listener took the event,
// which is how the shell knows that a quit or close request reached a page
// that will act on it. A listener that throws does not keep the others from
// running.

export type Listener = (payload: unknown) => void;
export type Unlisten = () => void;

// By default a listener's failure is reported as an uncaught error of its
// own turn, after the other listeners ran.
const reportLater = (error: unknown) =>
  queueMicrotask(() => {
    throw error;
  });

export class EventHub {
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(private readonly report: (error: unknown) => void = reportLater) {}

  listen(name: string, listener: Listener): Unlisten {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    const entry: Listener = (payload) => listener(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  dispatch(name: string, payload: unknown): boolean {
    const set = this.listeners.get(name);
    if (!set || set.size === 0) return false;
    for (const listener of [...set]) {
      try {
        listener(payload);
      } catch (error) {
        this.report(error);
      }
    }
    return true;
  }
}

// The names of the four events, of the window's close request and of the
// menu's Select All.
export const menuEvent = 'reredi-menu';
export const diskEvent = 'reredi-disk';
export const filesDroppedEvent = 'reredi-files-dropped';
export const quitEvent = 'reredi-quit';
export const closeRequestEvent = 'window-close-requested';
// The menu's Select All (and Ctrl+A) asks the page first: a focused editor
// selects its whole text, which the engine's own Select All cannot do for a
// long text (it selects only the lines drawn). Nobody listening: the engine's.
export const selectAllEvent = 'select-all-requested';
