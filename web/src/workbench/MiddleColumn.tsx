// The middle column: the search pane while searching; for a collection or
// the atlas page, the context view whose body those pages draw their lists
// into; else the manuscript list or the details, with the switch between
// them and the scope picker.
import { SearchPane } from '../search/SearchPane';
import type { ManuscriptSession } from '../session/ManuscriptSession';
import type { WorkspaceRecord } from '../workspace/WorkspaceController';
import { findNode, findRoot } from '../workspace/workspace';
import { DetailsPanel } from './DetailsPanel';
import { ManuscriptList } from './ManuscriptList';
import { rootTitle } from './manuscriptList';
import type { PageModel } from './pageModel';
import { ScopePicker } from './ScopePicker';
import type { Layout, ViewState } from './viewState';

export interface MiddleColumnProps {
  model: PageModel;
  view: ViewState;
  ws: WorkspaceRecord<ManuscriptSession, HTMLElement>;
  layout: Layout;
  filter: string;
  attachContextHost: (element: HTMLDivElement | null) => void;
}

const contextTitles = {
  notes: ['灵感箱', 'Ideas'],
  tags: ['标签', 'Tags'],
  trash: ['废纸篓', 'Trash'],
  atlas: ['全书大纲', 'Book outline'],
} as const;

export function MiddleColumn({ model, view, ws, layout, filter, attachContextHost }: MiddleColumnProps) {
  const { en } = view.prefs;
  const { tree, dir, doc } = ws;
  const { searching, detailsShown } = layout;

  const body = () => {
    if (searching && (view.page === 'find' || view.page === 'search')) {
      const scope = view.searchScope;
      // Rebuilt only between "find" and "search": choosing the open pane
      // again moves its folder to the current one (after a jump, the hit's)
      // and keeps its term and hits.
      return (
        <SearchPane
          key={view.page}
          scope={view.page}
          en={en}
          large={view.prefs.uiSize === 'large'}
          rootTitle={rootTitle(findRoot(tree, scope.root), en)}
          folder={scope}
          doc={doc}
          close={model.closePage}
          mark={model.mark}
          flush={model.flush}
          jump={model.searchJump}
        />
      );
    }
    const context = view.collection ?? (view.page === 'atlas' ? 'atlas' : null);
    if (context) {
      return (
        <div className="context-middle" data-context={context}>
          <header className="middle-head">
            <h2>{contextTitles[context][en ? 1 : 0]}</h2>
            {view.collection && (
              <ScopePicker
                dir={{ root: dir.root, rel: '' }}
                tree={tree}
                rootsOnly
                en={en}
                select={(item) => model.controller.setDirectory(item)}
              />
            )}
          </header>
          <div className="context-body" ref={attachContextHost} />
        </div>
      );
    }
    const node = doc ? findNode(tree, doc) : undefined;
    const title = doc ? node?.title || (en ? 'Untitled Manuscript' : '无标题文稿') : en ? 'Manuscript details' : '作品详情';
    return (
      <>
        <header className="middle-head">
          <div className="segments">
            <button type="button" aria-pressed={!detailsShown} onClick={() => model.showDetails(false)}>
              {en ? 'Manuscripts' : '文稿'}
            </button>
            <button type="button" aria-pressed={detailsShown} onClick={() => model.showDetails(true)}>
              {en ? 'Details' : '详情'}
            </button>
          </div>
          <ScopePicker dir={dir} tree={tree} en={en} select={model.chooseFolder} />
        </header>
        {detailsShown ? (
          <DetailsPanel
            title={title}
            analysis={ws.analysis}
            en={en}
            doc={doc}
            jump={model.detailsJump}
            open={model.detailsAction}
          />
        ) : (
          <ManuscriptList model={model} tree={tree} dir={dir} doc={doc} filter={filter} en={en} />
        )}
      </>
    );
  };

  return (
    <section id="middle" className={searching ? 'middle searching' : 'middle'}>
      {body()}
    </section>
  );
}
