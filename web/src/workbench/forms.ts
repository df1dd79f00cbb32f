// The naming forms and confirmations of the workbench: at most one at a
// time. "folder" and "rename" are inline in the sidebar; "remove",
// "unmount" and "reload" are modal sheets. A submitted form becomes a
// structural change, or for "reload" a fresh read of the manuscript.

import { baseName, type Item } from '../items';
import type { Change } from '../workspace/change';
import { findRoot, managedRootItem, type Workspace } from '../workspace/workspace';

export type FormKind = 'folder' | 'rename' | 'remove' | 'unmount' | 'reload';
export type Placement = 'peer' | 'inside';

export interface FormRecord {
  kind: FormKind;
  at: Item;
  // The name typed, or the name a confirmation shows.
  text: string;
  placement?: Placement;
}

export const formTitles: Record<FormKind, readonly [zh: string, en: string]> = {
  folder: ['新建文件夹', 'New Folder'],
  rename: ['重命名', 'Rename'],
  remove: ['移入废纸篓', 'Move to Trash'],
  unmount: ['移除外部文件夹', 'Unmount Folder'],
  reload: ['重新读取磁盘版本', 'Reload from Disk'],
};

export const isInlineForm = (kind: FormKind): boolean => kind === 'folder' || kind === 'rename';

// The menu's and the sidebar's new folder: beside the library when the
// managed root itself is current, else inside the current folder.
export function folderForm(dir: Item): FormRecord {
  const peer = dir.root === managedRootItem.root && dir.rel === '';
  return { kind: 'folder', at: dir, text: '', placement: peer ? 'peer' : 'inside' };
}

// The context menu's new subfolder: no placement, so inside.
export function subfolderForm(at: Item): FormRecord {
  return { kind: 'folder', at, text: '' };
}

// A folder or manuscript starts with its name, a root with its folder's.
export function renameForm(at: Item, tree: Workspace): FormRecord {
  const text = at.rel !== '' ? baseName(at.rel) : baseName(findRoot(tree, at.root)?.path ?? '');
  return { kind: 'rename', at, text };
}

export function canConfirm(form: FormRecord): boolean {
  return !isInlineForm(form.kind) || form.text.trim() !== '';
}

export type FormOutcome = { kind: 'reload'; at: Item } | { kind: 'change'; change: Change };

// The name goes as typed: the core decides what is valid.
export function formOutcome(form: FormRecord): FormOutcome {
  const { at, text: name } = form;
  switch (form.kind) {
    case 'reload':
      return { kind: 'reload', at };
    case 'remove':
      return { kind: 'change', change: { kind: 'trash', at } };
    case 'unmount':
      return { kind: 'change', change: { kind: 'unmount', root: at.root } };
    case 'folder':
      return {
        kind: 'change',
        change: form.placement === 'peer' ? { kind: 'newPeer', name } : { kind: 'newFolder', dir: at, name },
      };
    case 'rename':
      return {
        kind: 'change',
        change: at.rel === '' ? { kind: 'renamePeer', root: at.root, name } : { kind: 'rename', at, name },
      };
    default: {
      const unknown: never = form.kind;
      throw new Error(`unknown form ${String(unknown)}`);
    }
  }
}
