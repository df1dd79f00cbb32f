// The icon set: one outline path per name on a 24 by 24 grid, drawn by
// `Icon` without fill in the current text colour. `more` alone is drawn
// with a heavy stroke: its three dots are zero-length strokes that the
// round caps turn into dots.

export const iconPaths = {
  history: 'M3.5 12a8.5 8.5 0 1 0 2.5-6L3.5 8.5M3.5 4.5v4h4M12 7.5V12l3 2',
  export: 'M12 15V3.5M7.5 8 12 3.5 16.5 8M4.5 13.5v5a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2v-5',
  map: 'M3 9.5h5v5H3zM8 12h3M11 6.5v11M11 6.5h3M11 17.5h3M14 4h6.5v5H14zM14 15h6.5v5H14z',
  split: 'M4 5h16M12 9v11M4 11h5M15 11h5M4 16h5M15 16h5',
  alignLeft: 'M4 6h16M4 10h10M4 14h16M4 18h10',
  alignCenter: 'M4 6h16M7 10h10M4 14h16M7 18h10',
  alignRight: 'M4 6h16M10 10h10M4 14h16M10 18h10',
  alignJustify: 'M4 6h16M4 10h16M4 14h16M4 18h16',
  write: 'M15.5 4.5l4 4L9 19H5v-4zM13 7l4 4',
  new: 'M12 5v14M5 12h14',
  folder: 'M3.5 7.5a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z',
  folderPlus:
    'M3.5 7.5a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2zM12 11v5M9.5 13.5h5',
  doc: 'M6.5 3.5h7L18 8v11a1.5 1.5 0 0 1-1.5 1.5h-10A1.5 1.5 0 0 1 5 19V5a1.5 1.5 0 0 1 1.5-1.5zM13.5 3.5V8H18',
  search: 'M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.3 15.3 20 20',
  idea: 'M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2v.1h5v-.1c0-.8.4-1.5 1-2A6 6 0 0 0 12 3z',
  tag: 'M3.5 12.2V4.5a1 1 0 0 1 1-1h7.7l8.3 8.3a1.4 1.4 0 0 1 0 2l-6.7 6.7a1.4 1.4 0 0 1-2 0zM9.5 8a1.5 1.5 0 1 1-3 0 1.5 1.5 0 0 1 3 0z',
  trash: 'M4 6.5h16M9.5 6.5v-2h5v2M6 6.5l1 13a1.5 1.5 0 0 0 1.5 1.4h7a1.5 1.5 0 0 0 1.5-1.4l1-13M10 10.5v6M14 10.5v6',
  caret: 'M9.5 6l6 6-6 6',
  chevron: 'M6 9.5l6 6 6-6',
  left: 'M4 5h16a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1zM9 5v14',
  middle: 'M4 5h16a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1zM7.5 5v14M12 5v14',
  settings: 'M4 8h3M11 8h9M9 6a2 2 0 1 0 0 4 2 2 0 1 0 0-4zM4 16h9M17 16h3M15 14a2 2 0 1 0 0 4 2 2 0 1 0 0-4z',
  more: 'M5.5 12h0M12 12h0M18.5 12h0',
  close: 'M6 6l12 12M18 6 6 18',
  outline: 'M6 4v16M6 8h5M6 13h8M6 18h5',
  focus: 'M4 9V5a1 1 0 0 1 1-1h4M15 4h4a1 1 0 0 1 1 1v4M20 15v4a1 1 0 0 1-1 1h-4M9 20H5a1 1 0 0 1-1-1v-4',
  restore: 'M9 14 4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11',
  mount: 'M12 16V4M7.5 8.5 12 4l4.5 4.5M5 20h14',
} as const satisfies Record<string, string>;

export type IconName = keyof typeof iconPaths;

export const iconStroke = (name: IconName): number => (name === 'more' ? 3.2 : 1.55);
