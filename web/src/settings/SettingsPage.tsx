// The general settings: where the library lives (and moving it), day or
// night, the interface's language and size, and the way to the typesetting
// panel. The page keeps no state: it shows the preferences it is given on
// every render and hands every press to the workbench, which stores the
// whole record again even when nothing changed.
import { Icon } from '../components/Icon';
import { WorkspacePage } from '../components/WorkspacePage';
import type { Preferences } from '../preferences';
import type { SettingsPageProps } from '../workbench/slots';

interface Choice<K extends keyof Preferences> {
  value: Preferences[K];
  label: string;
}

interface SegmentsProps<K extends keyof Preferences> {
  label: string;
  name: K;
  current: Preferences[K];
  choices: readonly Choice<K>[];
  change: (change: Partial<Preferences>) => void;
}

function Segments<K extends keyof Preferences>({ label, name, current, choices, change }: SegmentsProps<K>) {
  return (
    <div className="general-row">
      <span>{label}</span>
      <div className="setting-segments" role="group" aria-label={label}>
        {choices.map((choice) => (
          <button
            key={String(choice.value)}
            type="button"
            aria-pressed={choice.value === current}
            onClick={() => change({ [name]: choice.value } as Partial<Preferences>)}
          >
            {choice.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function SettingsPage({ prefs, change, path, close, typeset, migrate }: SettingsPageProps) {
  const { en } = prefs;
  const t = (zh: string, english: string) => (en ? english : zh);
  const appearance = t('外观', 'Appearance');
  const language = t('界面语言', 'Interface language');
  const size = t('界面字号', 'Interface text');
  return (
    <WorkspacePage title={t('设置', 'Settings')} en={en} close={close}>
      <div className="general-settings">
        <section>
          <h3>{t('文稿箱', 'Manuscript library')}</h3>
          <div className="path-setting">
            <code title={path}>{path}</code>
            <button type="button" onClick={() => migrate()}>
              {t('迁移…', 'Migrate…')}
            </button>
          </div>
        </section>
        <section>
          <Segments
            label={appearance}
            name="dark"
            current={prefs.dark}
            change={change}
            choices={[
              { value: false, label: t('白天', 'Day') },
              { value: true, label: t('深夜', 'Night') },
            ]}
          />
          <Segments
            label={language}
            name="en"
            current={prefs.en}
            change={change}
            choices={[
              { value: false, label: '中文' },
              { value: true, label: 'English' },
            ]}
          />
          <Segments
            label={size}
            name="uiSize"
            current={prefs.uiSize}
            change={change}
            choices={[
              { value: 'standard', label: t('标准', 'Standard') },
              { value: 'large', label: t('大号', 'Large') },
            ]}
          />
          <div className="general-row">
            <span>{t('写作视图', 'Writing view')}</span>
            <button type="button" className="open-typeset" onClick={() => typeset()}>
              {t('排版设置', 'Typesetting')}
              <Icon name="caret" size={12} />
            </button>
          </div>
        </section>
      </div>
    </WorkspacePage>
  );
}
