// The page's root view: the sidebar with the library tree, the middle
// column (manuscript list, details, search pane or a page's list), the
// writing column with its bar, notices and the editor, a preview or a
// full-pane page, and over them the export sheet, the context menu and the
// modal forms. The state and operations live in the workbench's model
// (workbench/WorkbenchModel.ts); this lays them out and wires the window's
// menu commands and keys to them.
import { useCallback, useEffect, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { ColumnDivider } from './components/ColumnDivider';
import { menuEvent } from './events';
import { loadPreferences } from './preferences';
import { listen } from './transport';
import { ContextMenu } from './workbench/ContextMenu';
import { EditorBar } from './workbench/EditorBar';
import { ExportSheet } from './workbench/ExportSheet';
import { FormSheet } from './workbench/FormSheet';
import { MiddleColumn } from './workbench/MiddleColumn';
import { Notices } from './workbench/Notices';
import { createPageModel, type PageModel } from './workbench/pageModel';
import { pageStyleOf, pageStyleVariables } from './workbench/pageStyle';
import { Sidebar } from './workbench/Sidebar';
import { WritingBody } from './workbench/WritingBody';
import { findRoot } from './workspace/workspace';

export function Workbench() {
  const [model] = useState(() => createPageModel(loadPreferences()));
  return <WorkbenchView model={model} />;
}

// The menu's identifiers reach the latest model; keys the menu does not
// take: Ctrl+S (or Command) saves, Escape closes the context menu.
function useWindowCommands(model: PageModel): void {
  useEffect(() => {
    let live = true;
    let unlisten: (() => void) | null = null;
    void listen(menuEvent, (id) => {
      if (typeof id === 'string') model.menu(id);
    }).then((remove) => (live ? (unlisten = remove) : remove()));
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's') {
        event.preventDefault();
        model.saveNow();
      } else if (event.key === 'Escape') {
        model.closeContextMenu();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      live = false;
      unlisten?.();
      window.removeEventListener('keydown', onKey);
    };
  }, [model]);
}

export function WorkbenchView({ model }: { model: PageModel }) {
  useEffect(() => {
    model.start();
    return () => model.dispose();
  }, [model]);
  useWindowCommands(model);
  const view = useSyncExternalStore(model.subscribe, model.state);
  const ws = useSyncExternalStore(model.controller.subscribe, model.controller.record);
  const [contextHost, setContextHost] = useState<HTMLElement | null>(null);
  const attachContextHost = useCallback((element: HTMLDivElement | null) => setContextHost(element), []);

  const { prefs, page, collection, form } = view;
  const { en } = prefs;
  const layout = model.layout();
  const root = findRoot(ws.tree, ws.dir.root);
  const session = ws.session.current;
  const style = { ...pageStyleVariables(pageStyleOf(prefs)) } as CSSProperties;

  return (
    <main
      className="workbench"
      data-typewriter={String(prefs.typewriter)}
      data-focus={String(prefs.focus)}
      data-left={String(layout.sidebarFull)}
      data-middle={String(layout.middleShown)}
      style={style}
    >
      {layout.sidebarShown && (
        <Sidebar
          model={model}
          en={en}
          full={layout.sidebarFull}
          marked={layout.editorVisible && !layout.searching}
          place={collection ?? page}
          offline={!(root?.online ?? false)}
          tree={ws.tree}
          dir={ws.dir}
          doc={ws.doc}
          opened={ws.opened}
          form={form}
        />
      )}
      {layout.sidebarFull && <ColumnDivider column="sidebar" en={en} />}
      {layout.middleShown && (
        <MiddleColumn
          model={model}
          view={view}
          ws={ws}
          layout={layout}
          filter={model.filter()}
          attachContextHost={attachContextHost}
        />
      )}
      {layout.middleShown && <ColumnDivider column="middle" en={en} />}
      <section className="writing">
        <EditorBar model={model} view={view} layout={layout} docOpen={ws.doc !== null} status={ws.status} />
        <Notices
          model={model}
          error={ws.error}
          warning={root?.warning != null}
          dirty={session?.isDirty ?? false}
          docOpen={ws.doc !== null}
          en={en}
        />
        <WritingBody model={model} view={view} ws={ws} layout={layout} contextHost={contextHost} />
      </section>
      {view.exportSheet && <ExportSheet model={model} sheet={view.exportSheet} busy={view.exportBusy} en={en} />}
      {view.contextMenu && <ContextMenu model={model} menu={view.contextMenu} tree={ws.tree} en={en} />}
      {form && <FormSheet model={model} form={form} en={en} />}
    </main>
  );
}
