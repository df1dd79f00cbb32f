// Which rows a windowed list mounts. Every row has the same fixed height,
// so the window follows from the scroll offset alone: six rows above the
// first visible one and about seven below the last, and spacers for the
// rest so that the scroll height is always count × height.

export interface RowWindow {
  first: number; // first mounted row
  last: number; // one past the last mounted row
  before: number; // spacer height above, px
  after: number; // spacer height below, px
}

export const assumedViewport = 450;

export function rowWindow(count: number, height: number, offset: number, viewport: number): RowWindow {
  const first = Math.max(0, Math.min(count, Math.floor(offset / height)) - 6);
  const last = Math.min(count, first + Math.ceil(viewport / height) + 13);
  return { first, last, before: first * height, after: (count - last) * height };
}
