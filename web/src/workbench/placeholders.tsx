// Stand-ins for the pages other parts of the page build, until each
// arrives: each takes its slot's properties (slots.ts) and shows nothing
// but, for a full-pane page, its title and the way back. The workbench
// imports each slot's component from here; the real one replaces the
// import.
import type { WordPreviewProps } from './slots';

export function WordPreview(_: WordPreviewProps) {
  return null;
}
