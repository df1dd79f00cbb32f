// Runs actions on the next frame, for as long as the calling component is
// mounted: frames still pending when it unmounts are cancelled.
import { useCallback, useEffect, useRef } from 'react';

export function useNextFrame(): (action: () => void) => void {
  const pending = useRef(new Set<number>());
  useEffect(() => {
    const frames = pending.current;
    return () => {
      for (const id of frames) cancelAnimationFrame(id);
      frames.clear();
    };
  }, []);
  return useCallback((action: () => void) => {
    const id = requestAnimationFrame(() => {
      pending.current.delete(id);
      action();
    });
    pending.current.add(id);
  }, []);
}
