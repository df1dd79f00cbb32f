// The typesetting inspector beside the writing column: text styles, the
// cleanup palette, and the layout values. With a selection in the editor the
// values are bands over it (saved with the manuscript); without one they
// are the page defaults in the preferences.
//
// It keeps no state of its own but its fields' typing: it reads the open
// manuscript's editor and re-renders through the session's `typeListeners`.
// Changes during a composition or while the editor is frozen are ignored.
import type { TransactionSpec } from '@codemirror/state';
import { useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { Icon } from '../components/Icon';
import type { IconName } from '../components/icons';
import type { TypesettingKey } from '../editor/bands';
import { isComposing } from '../editor/composition';
import { textStyles, type TextStyle } from '../editor/textStyles';
import { alignmentNames, type Alignment } from '../items';
import type { ManuscriptSession } from '../session/ManuscriptSession';
import type { TypesettingPanelProps } from '../workbench/slots';
import { TidyPalette } from './TidyPalette';
import { TypeSettingControl } from './TypeSettingControl';
import { typesettingControls } from './typesettingControls';
import {
  bandChange,
  canUseDefaults,
  currentValue,
  defaultChange,
  defaultsChange,
  hasSelection,
} from './typesettingValues';

const styleLabels: Readonly<Record<TextStyle, readonly [string, string]>> = {
  body: ['正文', 'Body text'],
  h1: ['H1 标题一', 'H1 Heading 1'],
  h2: ['H2 标题二', 'H2 Heading 2'],
  h3: ['H3 标题三', 'H3 Heading 3'],
  h4: ['H4 标题四', 'H4 Heading 4'],
  h5: ['H5 标题五', 'H5 Heading 5'],
  h6: ['H6 标题六', 'H6 Heading 6'],
  rule: ['分隔线', 'Divider'],
  bold: ['粗体', 'Bold'],
  italic: ['斜体', 'Italic'],
};

const alignments: Readonly<Record<Alignment, { zh: string; en: string; icon: IconName }>> = {
  left: { zh: '左对齐', en: 'Align left', icon: 'alignLeft' },
  center: { zh: '居中对齐', en: 'Center', icon: 'alignCenter' },
  right: { zh: '右对齐', en: 'Align right', icon: 'alignRight' },
  justify: { zh: '两端对齐', en: 'Justify', icon: 'alignJustify' },
};

// The palette is rebuilt for every opened manuscript, even one opened again.
const sessionKeys = new WeakMap<ManuscriptSession, number>();
let lastSessionKey = 0;
function sessionKey(session: ManuscriptSession): number {
  let key = sessionKeys.get(session);
  if (key === undefined) sessionKeys.set(session, (key = ++lastSessionKey));
  return key;
}

export function TypesettingPanel({
  prefs,
  session,
  change,
  close,
  editingText,
  enabled,
  folderTidy,
  applyTidy,
  apply,
}: TypesettingPanelProps) {
  const { en } = prefs;
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  const panel = useRef<HTMLElement>(null);
  const latestClose = useRef(close);
  useLayoutEffect(() => {
    latestClose.current = close;
  });

  useEffect(() => {
    if (!session) return;
    const listener = () => rerender();
    session.typeListeners.add(listener);
    return () => {
      session.typeListeners.delete(listener);
    };
  }, [session]);

  useEffect(() => {
    panel.current?.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.isComposing || event.keyCode === 229) return;
      if (document.querySelector('dialog[open]')) return;
      latestClose.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const state = session?.view.state ?? null;
  const selection = state?.selection.main;
  const selecting = hasSelection(state);
  // No band changes while an input method composes or the editor is frozen.
  const editable = () => session !== null && !session.inComposition && !isComposing(session.view) && !session.frozen;
  const dispatch = (spec: TransactionSpec | null) => {
    if (session && spec) session.view.dispatch(spec);
  };

  const setValue = (key: TypesettingKey, value: number | null) => {
    if (!session || !hasSelection(session.view.state)) {
      if (value !== null) change(defaultChange(key, value));
      return;
    }
    if (editable()) dispatch(bandChange(session.view.state, key, value));
  };

  const useDefaults = () => {
    if (session && editable()) dispatch(defaultsChange(session.view.state));
  };

  const align = currentValue(state, prefs, 'align');

  return (
    <aside className="type-panel" id="type-inspector" aria-label={en ? 'Typesetting' : '排版'} tabIndex={-1} ref={panel}>
      <header>
        <h2>{en ? 'Typesetting' : '排版'}</h2>
        <button
          type="button"
          className="subtle-close"
          aria-label={en ? 'Close typesetting' : '收起排版'}
          title={en ? 'Close typesetting' : '收起排版'}
          onClick={() => close()}
        >
          <Icon name="close" size={14} />
        </button>
      </header>
      <fieldset className="style-palette" disabled={!enabled} title={en ? 'Text styles' : '文字样式'}>
        {textStyles.map((style) => (
          <button
            key={style}
            type="button"
            data-style={style}
            // The editor keeps its selection.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => apply(style)}
          >
            {styleLabels[style][en ? 1 : 0]}
          </button>
        ))}
      </fieldset>
      <TidyPalette
        key={session ? sessionKey(session) : 0}
        en={en}
        session={session}
        apply={applyTidy}
        folder={folderTidy}
      />
      <div className="type-scope" aria-live="polite">
        <span>
          {selecting
            ? en
              ? 'Selected text · paragraph layout'
              : '已选文字 · 段落排版'
            : en
              ? 'Page defaults'
              : '页面默认排版'}
        </span>
        {canUseDefaults(state) && (
          <button type="button" onClick={useDefaults}>
            {en ? 'Use defaults' : '恢复默认'}
          </button>
        )}
      </div>
      {typesettingControls.map((control) => {
        const { value, mixed } = currentValue(state, prefs, control.key);
        return (
          <TypeSettingControl
            key={`${control.key} ${selection?.from ?? 0} ${selection?.to ?? 0}`}
            name={en ? control.en : control.zh}
            value={value}
            min={control.min}
            max={control.max}
            step={control.step}
            unit={control.unit}
            en={en}
            mixed={mixed}
            set={(next) => setValue(control.key, next)}
          />
        );
      })}
      <div className="type-align">
        <span id="type-align-label">{en ? 'Alignment' : '对齐'}</span>
        <div className="align-options" role="group" aria-labelledby="type-align-label">
          {alignmentNames.map((name, index) => {
            const { zh, en: english, icon } = alignments[name];
            const label = en ? english : zh;
            return (
              <button
                key={name}
                type="button"
                data-align={name}
                title={label}
                aria-label={label}
                aria-pressed={!align.mixed && align.value === index}
                onClick={() => setValue('align', index)}
              >
                <Icon name={icon} size={16} />
              </button>
            );
          })}
        </div>
      </div>
      {editingText && (
        <label className="type-switch">
          <span>{en ? 'Typewriter mode' : '打字机模式'}</span>
          <input
            type="checkbox"
            role="switch"
            checked={prefs.typewriter}
            onChange={(event) => change({ typewriter: event.target.checked })}
          />
        </label>
      )}
    </aside>
  );
}
