// The context menu of a tree row or card: a backdrop over the window that
// closes it (a right click on it shows no other menu), and the items,
// placed to stay inside the window.
import { contextMenuItems, menuPosition, type ContextMenuRecord } from './contextMenu';
import type { PageModel } from './pageModel';
import type { Workspace } from '../workspace/workspace';

export interface ContextMenuProps {
  model: PageModel;
  menu: ContextMenuRecord;
  tree: Workspace;
  en: boolean;
}

export function ContextMenu({ model, menu, tree, en }: ContextMenuProps) {
  const { left, top } = menuPosition(menu.x, menu.y, window.innerWidth, window.innerHeight);
  return (
    <>
      <div
        className="menu-back"
        onPointerDown={model.closeContextMenu}
        onContextMenu={(event) => {
          event.preventDefault();
          model.closeContextMenu();
        }}
      />
      <div className="context-menu" role="menu" style={{ left, top }}>
        {contextMenuItems(menu, tree).map((item) => (
          <button key={item.action} type="button" role="menuitem" onClick={() => model.contextAction(item.action)}>
            {en ? item.en : item.zh}
          </button>
        ))}
      </div>
    </>
  );
}
