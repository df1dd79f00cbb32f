// The test page's own quit, for fixtures that stand without the workbench:
// the window's close request (which the shell holds back while the page
// listens), the system's quit request and the menu item "quit" all lead to
// one quit, which closes the main window with `window_action` "close". Work
// that must finish first (saving the open manuscript) joins through `before`.

import { closeRequestEvent, menuEvent, quitEvent, type Listener, type Unlisten } from '../events';

export interface QuitRoad {
  listen(name: string, listener: Listener): Promise<Unlisten>;
  closeWindow(): Promise<unknown>;
  before?: () => Promise<void>;
}

export async function installQuitFlow(road: QuitRoad): Promise<Unlisten> {
  let quitting: Promise<void> | null = null;
  const quit = () => {
    quitting ??= (async () => {
      try {
        await road.before?.();
      } finally {
        await road.closeWindow().catch(() => undefined);
      }
    })().finally(() => {
      // A close that failed (the window stays) may be asked again.
      quitting = null;
    });
  };
  const unlisten = await Promise.all([
    road.listen(closeRequestEvent, quit),
    road.listen(quitEvent, quit),
    road.listen(menuEvent, (id) => {
      if (id === 'quit') quit();
    }),
  ]);
  return () => unlisten.forEach((u) => u());
}
