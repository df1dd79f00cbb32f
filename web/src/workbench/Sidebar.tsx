// The sidebar: new manuscript, the places, new folder, add folder, the
// inline name form and the library tree; as an icon rail (sidebar hidden
// outside focus mode) only the buttons, and one to show the library.
// Re-rendered only when what it shows changes, not on every keystroke in
// the middle column.
import { memo } from 'react';
import { Icon } from '../components/Icon';
import type { IconName } from '../components/icons';
import type { Item, ItemKey } from '../items';
import { LibraryTree } from '../workspace/LibraryTree';
import type { Workspace } from '../workspace/workspace';
import { folderForm, type FormRecord } from './forms';
import { NameForm } from './NameForm';
import type { PageModel } from './pageModel';
import type { PageOrCollection } from './WorkbenchModel';

export interface SidebarProps {
  model: PageModel;
  en: boolean;
  full: boolean;
  // The tree shows the current folder and manuscript only while the
  // editor is shown and no search runs.
  marked: boolean;
  place: PageOrCollection | null;
  offline: boolean;
  tree: Workspace;
  dir: Item;
  doc: Item | null;
  opened: ReadonlySet<ItemKey>;
  form: FormRecord | null;
}

const places: ReadonlyArray<{ icon: IconName; target: PageOrCollection; zh: string; en: string }> = [
  { icon: 'search', target: 'search', zh: '全书查找', en: 'Library Search' },
  { icon: 'outline', target: 'atlas', zh: '全书大纲', en: 'Book outline' },
  { icon: 'idea', target: 'notes', zh: '灵感箱', en: 'Ideas' },
  { icon: 'tag', target: 'tags', zh: '标签', en: 'Tags' },
  { icon: 'trash', target: 'trash', zh: '废纸篓', en: 'Trash' },
];

export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const { model, en, full, marked, place, offline, tree, dir, doc, opened, form } = props;
  const nameForm = form !== null && (form.kind === 'folder' || form.kind === 'rename') ? form : null;
  return (
    <aside id="sidebar" className={full ? 'sidebar' : 'sidebar icon-rail'}>
      <button type="button" className="sidebar-action create" disabled={offline} onClick={() => model.newManuscript()}>
        <Icon name="new" size={17} />
        {en ? 'New draft' : '新建文稿'}
      </button>
      <nav className="places">
        {places.map(({ icon, target, ...text }) => {
          const label = en ? text.en : text.zh;
          return (
            <button
              key={target}
              type="button"
              title={label}
              aria-label={label}
              aria-current={place === target ? 'page' : undefined}
              onClick={() => model.openPage(target)}
            >
              <Icon name={icon} />
              {label}
            </button>
          );
        })}
      </nav>
      <hr className="section-rule" aria-hidden="true" />
      <button type="button" className="sidebar-action create-folder" onClick={() => model.openForm(folderForm(dir))}>
        <Icon name="folderPlus" size={17} />
        {en ? 'New folder' : '新建文件夹'}
      </button>
      <button type="button" className="sidebar-action add-root" onClick={() => void model.pickFolder('mount')}>
        <Icon name="mount" size={17} />
        {en ? 'Add Folder' : '添加文件夹'}
      </button>
      {!full && (
        <button
          type="button"
          className="sidebar-action rail-library"
          onClick={() => model.changePreferences({ left: true })}
        >
          <Icon name="folder" />
          {en ? 'Show library' : '展开文稿箱'}
        </button>
      )}
      {nameForm && <NameForm model={model} form={nameForm} tree={tree} en={en} />}
      {full && (
        <LibraryTree
          tree={tree}
          dir={marked ? dir : null}
          current={marked ? doc : null}
          en={en}
          open={opened}
          toggle={model.controller.toggle}
          select={model.selectItem}
          context={(at, folder, x, y) => model.openContextMenu({ at, folder, x, y })}
          move={(at, to, before) =>
            void model.controller.mutate(before === undefined ? { kind: 'move', at, to } : { kind: 'move', at, to, before })
          }
        />
      )}
    </aside>
  );
});
