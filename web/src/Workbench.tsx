// The workbench as it stands until its columns and commands arrive: it
// holds the writer's preferences and shows their theme and size, tells the
// shell its appearance on start, creates the workspace controller, and shows
// the library tree, the failure notice, the save state and the editor. The
// controller carries out the close button and the system's quit request;
// the menu's "quit" saves, stores the caret and closes the window.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from './errors';
import { menuEvent } from './events';
import type { Item } from './items';
import { loadPreferences, type Preferences } from './preferences';
import type { SaveStatus } from './session/ManuscriptSession';
import { invokeCommand, listen } from './transport';
import { LibraryTree } from './workspace/LibraryTree';
import { useWorkspaceController } from './workspace/useWorkspaceController';

function appearanceOf(prefs: Preferences) {
  return { en: prefs.en, dark: prefs.dark, focus: prefs.focus, doc: false, folder: false };
}

const statusInEnglish: Record<SaveStatus, string> = {
  已保存: 'Saved',
  待保存: 'Unsaved',
  正在保存: 'Saving…',
  保存失败: 'Save failed',
};

export function Workbench() {
  const [prefs] = useState(loadPreferences);
  const { en } = prefs;
  const workspace = useWorkspaceController(en);
  const { queue, session, mutate, host } = workspace;

  useEffect(() => {
    const root = document.documentElement;
    root.lang = prefs.en ? 'en' : 'zh-CN';
    root.dataset['theme'] = prefs.dark ? 'night' : 'day';
    root.dataset['uiSize'] = prefs.uiSize;
    invokeCommand('appearance', appearanceOf(prefs)).catch(() => undefined);
  }, [prefs]);

  useEffect(() => {
    let live = true;
    let unlisten: (() => void) | null = null;
    void listen(menuEvent, (id) => {
      if (id !== 'quit') return;
      void queue(async () => {
        const open = session.current;
        if (open) {
          await open.flush();
          open.persistPosition();
        }
        await invokeCommand('window_action', { action: 'close' });
      });
    }).then((remove) => (live ? (unlisten = remove) : remove()));
    return () => {
      live = false;
      unlisten?.();
    };
  }, [queue, session]);

  const move = useCallback(
    (at: Item, to: Item, before?: string) =>
      void mutate(before === undefined ? { kind: 'move', at, to } : { kind: 'move', at, to, before }),
    [mutate],
  );
  const attachHost = useCallback(
    (element: HTMLDivElement | null) => {
      host.current = element;
    },
    [host],
  );

  return (
    <main className="workbench" data-typewriter="false" data-focus="false" data-left="true" data-middle="false">
      <aside id="sidebar" className="sidebar">
        <LibraryTree
          tree={workspace.tree}
          dir={workspace.dir}
          current={workspace.doc}
          en={en}
          open={workspace.opened}
          toggle={workspace.toggle}
          select={workspace.select}
          context={() => undefined}
          move={move}
        />
      </aside>
      <section className="writing">
        <div className="editor-bar">
          <div className="right-tools">
            <span className="save-state" role="status">
              {workspace.doc ? (en ? statusInEnglish[workspace.status] : workspace.status) : ''}
            </span>
          </div>
        </div>
        {workspace.error && (
          <div className="notice" role="alert">
            <span>{errorMessage(workspace.error, en)}</span>
            <button type="button" aria-label={en ? 'Dismiss' : '关闭提示'} onClick={() => workspace.setError('')}>
              ×
            </button>
          </div>
        )}
        <div className="writing-body" data-inspector="false">
          <div className="page-content">
            <div ref={attachHost} className="editor-host" data-mode="edit" />
          </div>
        </div>
      </section>
    </main>
  );
}
