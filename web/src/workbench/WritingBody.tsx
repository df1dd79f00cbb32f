// The writing column's body: the editor's host, the paginated preview, the
// empty editor, the open page or collection, and the typesetting panel.
import { useCallback, useMemo } from 'react';
import { AtlasPage } from '../atlas/AtlasPage';
import { CollectionPage } from '../collections/CollectionPage';
import { Icon } from '../components/Icon';
import { itemKey, parentRel, sameItem } from '../items';
import { WordPreview } from '../preview/WordPreview';
import type { ManuscriptSession } from '../session/ManuscriptSession';
import { GuidePage } from '../settings/GuidePage';
import { SettingsPage } from '../settings/SettingsPage';
import { ManageChaptersPage } from '../typesetting/ManageChaptersPage';
import { SplitPreviewPage } from '../typesetting/SplitPreviewPage';
import { TypesettingPanel } from '../typesetting/TypesettingPanel';
import type { WorkspaceRecord } from '../workspace/WorkspaceController';
import { findRoot } from '../workspace/workspace';
import { rootTitle } from './manuscriptList';
import type { PageModel } from './pageModel';
import { pageStyleOf } from './pageStyle';
import type { FolderTidy } from './slots';
import type { Layout, ViewState } from './viewState';

export interface WritingBodyProps {
  model: PageModel;
  view: ViewState;
  ws: WorkspaceRecord<ManuscriptSession, HTMLElement>;
  layout: Layout;
  contextHost: HTMLElement | null;
}

export function WritingBody({ model, view, ws, layout, contextHost }: WritingBodyProps) {
  const { prefs, viewMode } = view;
  const { en } = prefs;
  const { tree, dir, doc } = ws;
  const session = ws.session.current;
  const root = findRoot(tree, dir.root);
  const offline = !(root?.online ?? false);
  const wordShown = layout.editorVisible && viewMode === 'word' && doc !== null && session !== null;
  const inspectorShown = view.inspector && layout.editorVisible;

  const attachHost = useCallback(
    (element: HTMLDivElement | null) => {
      model.controller.host.current = element;
    },
    [model],
  );
  const style = useMemo(() => pageStyleOf(prefs), [prefs]);
  const folderTidy = useMemo<FolderTidy>(
    () => ({ members: model.folderMembers, apply: model.folderApply }),
    [model],
  );

  const page = () => {
    const close = model.closePage;
    if (view.collection) {
      return (
        <CollectionPage
          key={`${dir.root} ${view.collection}`}
          contextHost={contextHost}
          kind={view.collection}
          root={dir.root}
          title={rootTitle(root, en)}
          at={doc && doc.root === dir.root ? doc : null}
          en={en}
          change={(change) => model.controller.mutate(change, true)}
          open={(item) => model.selectItem(item, false)}
          close={close}
        />
      );
    }
    switch (view.page) {
      case null:
      case 'find':
      case 'search':
        return null;
      case 'settings':
        return (
          <SettingsPage
            prefs={prefs}
            change={model.changePreferences}
            path={tree.roots.find((candidate) => candidate.managed)?.path ?? ''}
            close={close}
            typeset={model.openInspector}
            migrate={() => void model.pickFolder('migrate')}
          />
        );
      case 'guide':
      case 'keys':
        return <GuidePage kind={view.page} en={en} close={close} />;
      case 'atlas':
        return (
          <AtlasPage
            key={view.atlasMode}
            contextHost={contextHost}
            leaveGuard={model.leaveGuard}
            init={view.atlasMode}
            initialScope={view.atlasMode === 'chapter' && doc ? { root: doc.root, rel: parentRel(doc.rel) } : dir}
            doc={doc}
            caret={session?.view.state.selection.main.head ?? 0}
            workspace={tree}
            en={en}
            close={close}
            flush={model.flush}
            jump={model.atlasJump}
          />
        );
      case 'manage':
        return (
          <ManageChaptersPage
            tree={tree}
            initial={dir}
            en={en}
            close={close}
            move={(change) => model.controller.mutate(change)}
          />
        );
      case 'split':
        return <SplitPreviewPage en={en} analysis={ws.analysis} close={close} apply={model.splitApply} />;
      default: {
        const unknown: never = view.page;
        throw new Error(`unknown page ${String(unknown)}`);
      }
    }
  };

  return (
    <div className="writing-body" data-inspector={String(inspectorShown)}>
      <div className="page-content">
        <div ref={attachHost} className="editor-host" data-mode={viewMode} hidden={!layout.editorVisible || wordShown} />
        {wordShown && doc && session && (
          <WordPreview
            key={itemKey(doc)}
            session={session}
            target={view.previewTarget && sameItem(view.previewTarget.at, doc) ? view.previewTarget : null}
            rangeReader={model.rangeReader}
            style={style}
            editAt={model.previewEdit}
            en={en}
          />
        )}
        {layout.editorVisible && !doc && (
          <div className="empty-editor">
            <h2>{en ? 'Start writing' : '开始写作'}</h2>
            <button type="button" disabled={offline} onClick={() => model.newManuscript()}>
              <Icon name="new" />
              {en ? 'New Manuscript' : '新建文稿'}
              <kbd>Ctrl+N</kbd>
            </button>
            {offline && (
              <button type="button" onClick={() => void model.pickFolder('mount')}>
                {en ? 'Reconnect folder' : '重新授权文件夹'}
              </button>
            )}
          </div>
        )}
        {page()}
      </div>
      {inspectorShown && (
        <TypesettingPanel
          prefs={prefs}
          session={session}
          change={model.changePreferences}
          close={model.closeInspector}
          editingText={viewMode === 'edit'}
          enabled={doc !== null}
          folderTidy={folderTidy}
          applyTidy={model.previewApply}
          apply={model.textStyleApply}
        />
      )}
    </div>
  );
}
