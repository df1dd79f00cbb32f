// The chapter management page: the entries of one folder in their stored
// order, each moved one place up or down per press. The shown folder starts
// as the workbench's current folder and then goes its own way (the scope
// picker, a folder row's title). While a move runs every arrow is disabled;
// the tree the workbench passes after it brings the new order.
import { useEffect, useRef, useState } from 'react';
import { Icon } from '../components/Icon';
import { baseName, type Item } from '../items';
import type { ManageChaptersPageProps } from '../workbench/slots';
import { ScopePicker } from '../workbench/ScopePicker';
import { WorkspacePage } from '../components/WorkspacePage';
import { manageRows, moveChange } from './manageRows';

export function ManageChaptersPage({ tree, initial, en, close, move }: ManageChaptersPageProps) {
  const [folder, setFolder] = useState<Item>(initial);
  const [moving, setMoving] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const rows = manageRows(tree, folder);
  const send = (index: number, direction: 'up' | 'down') => {
    setMoving(true);
    // A failure reaches the workbench's notice; the arrows come back either way.
    move(moveChange(rows, index, direction, folder))
      .catch(() => undefined)
      .finally(() => {
        if (alive.current) setMoving(false);
      });
  };

  return (
    <WorkspacePage title={en ? 'Manage chapters' : '卷章管理'} en={en} close={close}>
      <ScopePicker dir={folder} tree={tree} select={setFolder} en={en} />
      {rows.length === 0 ? (
        <p className="muted">{en ? 'This folder has no chapters yet.' : '这个文件夹内还没有卷章。'}</p>
      ) : (
        <div className="manage-rows">
          {rows.map((node, index) => {
            const name = baseName(node.rel);
            return (
              <div key={node.rel}>
                <button
                  type="button"
                  className="entry-name"
                  title={node.rel}
                  disabled={!node.folder}
                  onClick={() => setFolder({ root: folder.root, rel: node.rel })}
                >
                  <Icon name={node.folder ? 'folder' : 'doc'} size={15} />
                  {node.title || name}
                </button>
                <button
                  type="button"
                  aria-label={en ? `Move up ${name}` : `上移 ${name}`}
                  disabled={moving || index === 0}
                  onClick={() => send(index, 'up')}
                >
                  ↑
                </button>
                <button
                  type="button"
                  aria-label={en ? `Move down ${name}` : `下移 ${name}`}
                  disabled={moving || index === rows.length - 1}
                  onClick={() => send(index, 'down')}
                >
                  ↓
                </button>
              </div>
            );
          })}
        </div>
      )}
    </WorkspacePage>
  );
}
