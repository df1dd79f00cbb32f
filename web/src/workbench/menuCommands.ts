// What a native menu item means to the page. The identifiers are tested in
// a fixed order ("folder" before the "folder-" prefix) and the first match
// wins; anything else, and a format the core does not know, is ignored.

import type { CollectionKind, PageName } from './viewState';

export const fileFormats = ['doc', 'pdf', 'md', 'txt'] as const;
export type FileFormat = (typeof fileFormats)[number];

export type WindowAction = 'minimize' | 'fit' | 'fullscreen' | 'paste';

export type MenuCommand =
  | { kind: 'collection'; name: CollectionKind }
  | { kind: 'new' }
  | { kind: 'folder' }
  | { kind: 'atlas' }
  | { kind: 'mount' }
  | { kind: 'import'; format: FileFormat }
  | { kind: 'export'; format: FileFormat }
  | { kind: 'exportFolder'; format: FileFormat }
  | { kind: 'quit' }
  | { kind: 'focus' }
  | { kind: 'dark'; dark: boolean }
  | { kind: 'en'; en: boolean }
  | { kind: 'window'; action: WindowAction }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'page'; name: Exclude<PageName, 'atlas'> };

const isFormat = (text: string): text is FileFormat => (fileFormats as readonly string[]).includes(text);

function formatAfter(id: string, prefix: string): FileFormat | null {
  if (!id.startsWith(prefix)) return null;
  const format = id.slice(prefix.length);
  return isFormat(format) ? format : null;
}

export function menuCommand(id: string): MenuCommand | null {
  switch (id) {
    case 'notes':
    case 'tags':
    case 'trash':
      return { kind: 'collection', name: id };
    case 'new':
      return { kind: 'new' };
    case 'folder':
      return { kind: 'folder' };
    case 'atlas':
      return { kind: 'atlas' };
    case 'mount':
      return { kind: 'mount' };
    default:
      break;
  }
  for (const [prefix, kind] of [
    ['import-', 'import'],
    ['export-', 'export'],
    ['folder-', 'exportFolder'],
  ] as const) {
    if (!id.startsWith(prefix)) continue;
    const format = formatAfter(id, prefix);
    return format === null ? null : { kind, format };
  }
  switch (id) {
    case 'quit':
      return { kind: 'quit' };
    case 'focus':
      return { kind: 'focus' };
    case 'day':
    case 'night':
      return { kind: 'dark', dark: id === 'night' };
    case 'en':
    case 'zh':
      return { kind: 'en', en: id === 'en' };
    case 'minimize':
    case 'fit':
    case 'fullscreen':
      return { kind: 'window', action: id };
    case 'paste-plain':
      return { kind: 'window', action: 'paste' };
    case 'undo':
    case 'redo':
      return { kind: id };
    case 'settings':
    case 'guide':
    case 'keys':
    case 'find':
    case 'search':
    case 'split':
      return { kind: 'page', name: id };
    default:
      return null;
  }
}
