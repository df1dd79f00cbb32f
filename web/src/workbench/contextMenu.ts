// The context menu of tree rows and manuscript cards: which items a row
// offers, and where the menu stands so that it stays inside the window.

import type { Item } from '../items';
import { findRoot, type Workspace } from '../workspace/workspace';

export interface ContextMenuRecord {
  at: Item;
  // Folder and root rows.
  folder: boolean;
  // The viewport point it was asked for at.
  x: number;
  y: number;
}

export type ContextAction = 'newManuscript' | 'newSubfolder' | 'rename' | 'remove' | 'unmount';

export interface ContextMenuItem {
  action: ContextAction;
  zh: string;
  en: string;
}

const items: Record<ContextAction, ContextMenuItem> = {
  newManuscript: { action: 'newManuscript', zh: '新建文稿', en: 'New Manuscript' },
  newSubfolder: { action: 'newSubfolder', zh: '新建子文件夹', en: 'New Subfolder' },
  rename: { action: 'rename', zh: '重命名', en: 'Rename' },
  remove: { action: 'remove', zh: '移入废纸篓', en: 'Move to Trash' },
  unmount: { action: 'unmount', zh: '从侧栏移除', en: 'Remove from Sidebar' },
};

export function contextMenuItems(record: Pick<ContextMenuRecord, 'at' | 'folder'>, tree: Workspace): ContextMenuItem[] {
  const out: ContextMenuItem[] = [];
  if (record.folder) out.push(items.newManuscript, items.newSubfolder);
  if (record.at.rel !== '') {
    out.push(items.rename, items.remove);
    return out;
  }
  const root = findRoot(tree, record.at.root);
  if (root?.managed) return out;
  if (root?.peer) out.push(items.rename);
  out.push(items.unmount);
  return out;
}

// The menu's room: it is moved in to keep this much of it inside the
// window, and never closer than 4 pixels to the top left corner.
export const menuRoom = { width: 180, height: 170 } as const;
const margin = 4;

export function menuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return {
    left: Math.max(margin, Math.min(x, width - menuRoom.width)),
    top: Math.max(margin, Math.min(y, height - menuRoom.height)),
  };
}
