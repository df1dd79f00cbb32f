// When the next autosave starts: 750 ms after the last change, but never
// later than 2.5 s after the first unsaved one, so steady typing is saved
// about every 2.5 s.

export const quietDelay = 750;
export const longestWait = 2500;

export function autosaveDelay(now: number, dirtyAt: number): number {
  return Math.min(quietDelay, Math.max(0, longestWait - (now - dirtyAt)));
}
