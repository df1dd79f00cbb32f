// The structural changes the page sends with `mutate` as `{op: Change}`;
// "kind" names the change. Each answers a `ChangeResult`.

import type { Item } from '../items';

// A part of a split plan (`planParts`): `group` is the volume's number, 0
// before the first volume; the core ignores `kind`.
export interface SplitPart {
  from: number;
  title: string;
  volume: string;
  group: number;
  kind: string;
}

export type Change =
  | { kind: 'welcome'; en: boolean }
  | { kind: 'newDocument'; dir: Item; en: boolean }
  | { kind: 'newFolder'; dir: Item; name: string }
  | { kind: 'newPeer'; name: string }
  | { kind: 'rename'; at: Item; name: string }
  | { kind: 'renamePeer'; root: string; name: string }
  | { kind: 'trash'; at: Item }
  | { kind: 'unmount'; root: string }
  // `before` is an entry name of the destination; absent: at the end.
  | { kind: 'move'; at: Item; to: Item; before?: string }
  | { kind: 'copyDraft'; dir: Item; name: string; text: string }
  | { kind: 'split'; at: Item; dir: Item; revision: string; parts: SplitPart[] }
  | { kind: 'note'; root: string; index?: number | null; text?: string | null; expected?: string | null }
  | { kind: 'tag'; at: Item; tag: string; remove: boolean }
  | { kind: 'restore'; root: string; key: string }
  | { kind: 'purgeTrash'; root: string; keys: string[]; revision: string };

export type ChangeKind = Change['kind'];

// Changes that may move or remove the open manuscript: its editor is
// read-only while they run.
export function freezesEditor(kind: ChangeKind): boolean {
  return kind === 'move' || kind === 'rename' || kind === 'trash' || kind === 'unmount';
}

// Changes whose result never changes what is selected.
export function keepsSelection(kind: ChangeKind): boolean {
  return kind === 'note' || kind === 'tag' || kind === 'restore' || kind === 'purgeTrash';
}
