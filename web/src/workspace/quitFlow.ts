// The quit: save the open manuscript, make its editor read-only, save what
// was typed meanwhile, store the caret, and close the window (after which
// the process ends). A failed save or close leaves the window open and the
// editor editable (when it is still the open one); the failure is the
// caller's to show. The workspace controller runs it in its queue, so work
// queued earlier ends first.

import type { OpenManuscript } from './road';

export async function quitFlow(
  session: OpenManuscript | null,
  closeWindow: () => Promise<unknown>,
  stillOpen: () => boolean = () => true,
): Promise<void> {
  if (session) await session.flush();
  session?.freeze(true);
  try {
    if (session) {
      await session.flush();
      session.persistPosition();
    }
    await closeWindow();
  } catch (failure) {
    if (session && stillOpen()) session.freeze(false);
    throw failure;
  }
}
