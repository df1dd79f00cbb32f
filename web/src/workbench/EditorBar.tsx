// The bar above the writing column: the two column toggles, the view
// switch, the save state, focus mode and the typesetting button.
import { Icon } from '../components/Icon';
import { ToolButton } from '../components/ToolButton';
import type { SaveStatus } from '../session/ManuscriptSession';
import type { PageModel } from './pageModel';
import type { Layout, ViewMode, ViewState } from './viewState';

export interface EditorBarProps {
  model: PageModel;
  view: ViewState;
  layout: Layout;
  docOpen: boolean;
  status: SaveStatus;
}

const statusInEnglish: Record<SaveStatus, string> = {
  已保存: 'Saved',
  待保存: 'Unsaved',
  正在保存: 'Saving…',
  保存失败: 'Save failed',
};

const modes: ReadonlyArray<readonly [ViewMode, string, string]> = [
  ['edit', '编辑', 'Edit'],
  ['md', 'MD', 'MD'],
  ['word', 'DOCX', 'DOCX'],
];

export function EditorBar({ model, view, layout, docOpen, status }: EditorBarProps) {
  const { en, focus } = view.prefs;
  const typeset = en ? 'Typesetting settings' : '排版设置';
  return (
    <div className="editor-bar">
      <div className="left-tools">
        <ToolButton
          icon="left"
          label={en ? 'Toggle sidebar' : '切换左栏'}
          active={layout.sidebarFull}
          action={model.toggleLeft}
        />
        <ToolButton
          icon="middle"
          label={en ? 'Toggle manuscript list' : '切换中栏'}
          active={layout.middleShown}
          action={model.toggleMiddle}
        />
      </div>
      {layout.editorVisible ? (
        <div className="format-tabs" role="group" aria-label={en ? 'Manuscript view' : '正文视图'}>
          {modes.map(([mode, zh, english]) => (
            <button
              key={mode}
              type="button"
              data-format={mode}
              aria-pressed={view.viewMode === mode}
              disabled={!docOpen}
              onClick={() => void model.setViewMode(mode)}
            >
              {en ? english : zh}
            </button>
          ))}
        </div>
      ) : (
        <div className="collection-toolbar-label" />
      )}
      <div className="right-tools">
        <span className="save-state" role="status">
          {layout.editorVisible && docOpen ? (en ? statusInEnglish[status] : status) : ''}
        </span>
        <ToolButton icon="focus" label={en ? 'Focus mode' : '专注模式'} active={focus} action={model.toggleFocus} />
        {layout.editorVisible && (
          <button
            ref={(element) => {
              model.typesetButton.current = element;
            }}
            type="button"
            className={view.inspector ? 'tool on' : 'tool'}
            title={typeset}
            aria-label={typeset}
            aria-controls="type-inspector"
            aria-expanded={view.inspector}
            onClick={model.toggleInspector}
          >
            <Icon name="settings" />
          </button>
        )}
      </div>
    </div>
  );
}
