// The table of keyboard shortcuts, keyed by the text macOS shows, and the
// texts a platform shows for them. The bindings themselves live in the
// native menu's accelerators and the workbench's own save key; this table
// only documents them.
//
// The page is built for the Linux shell, whose menu binds Ctrl and takes
// F11 for full screen: it shows the Ctrl texts whatever the user agent says
// (WebKitGTK's names "X11; Linux", so the user-agent rule alone would show
// the macOS glyphs). A build for macOS and Windows tells them apart by the
// user agent.

export interface Shortcut {
  keys: string;
  zh: string;
  en: string;
}

export const shortcuts: readonly Shortcut[] = [
  { keys: '⌘ N', zh: '新建文稿', en: 'New manuscript' },
  { keys: '⇧ ⌘ N', zh: '新建文件夹', en: 'New folder' },
  { keys: '⇧ ⌘ O', zh: '添加外部文件夹', en: 'Mount folder' },
  { keys: '⌘ S', zh: '立即保存', en: 'Save now' },
  { keys: '⌘ F', zh: '在文稿内查找', en: 'Find in manuscript' },
  { keys: '⇧ ⌘ F', zh: '搜索文稿箱', en: 'Search library' },
  { keys: '⇧ ⌘ J', zh: '专注模式', en: 'Focus mode' },
  { keys: '⌘ ,', zh: '设置', en: 'Settings' },
  { keys: '⌘ M', zh: '最小化', en: 'Minimize' },
  { keys: '⌃ ⌘ F', zh: '全屏', en: 'Full screen' },
];

const fullScreen = '⌃ ⌘ F';

export type KeyStyle = 'glyphs' | 'ctrl';

// 'other': a build for macOS and Windows.
export type Build = 'linux' | 'other';

// The build this page is made for.
export const pageBuild: Build = 'linux';

export function keyStyle(build: Build, userAgent: string): KeyStyle {
  if (build === 'linux') return 'ctrl';
  return /windows/i.test(userAgent) ? 'ctrl' : 'glyphs';
}

// The text shown for a shortcut's macOS keys.
export function keyText(keys: string, style: KeyStyle): string {
  switch (style) {
    case 'glyphs':
      return keys;
    case 'ctrl':
      if (keys === fullScreen) return 'F11';
      return keys.replace('⇧ ⌘ ', 'Ctrl+Shift+').replace('⌘ ', 'Ctrl+');
    default: {
      const never: never = style;
      return never;
    }
  }
}

export function pageKeyStyle(): KeyStyle {
  return keyStyle(pageBuild, typeof navigator === 'undefined' ? '' : navigator.userAgent);
}
