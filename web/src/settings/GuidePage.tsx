// The user guide and the table of keyboard shortcuts: static text on a
// full-pane page, one component for both.
import { WorkspacePage } from '../components/WorkspacePage';
import type { GuidePageProps } from '../workbench/slots';
import { guideSections } from './guide';
import { keyText, pageKeyStyle, shortcuts } from './shortcuts';

export function GuidePage({ kind, en, close }: GuidePageProps) {
  const style = pageKeyStyle();
  const pick = (pair: { zh: string; en: string }) => (en ? pair.en : pair.zh);
  if (kind === 'keys') {
    return (
      <WorkspacePage title={en ? 'Keyboard Shortcuts' : '常用快捷键'} en={en} close={close}>
        {shortcuts.map((shortcut) => (
          <div key={shortcut.keys} className="setting">
            <span>{pick(shortcut)}</span>
            <kbd>{keyText(shortcut.keys, style)}</kbd>
          </div>
        ))}
      </WorkspacePage>
    );
  }
  return (
    <WorkspacePage title={en ? 'User Guide' : '使用说明'} en={en} close={close}>
      {guideSections(keyText('⌘ N', style)).map((section) => (
        <section key={section.heading.zh}>
          <h3>{pick(section.heading)}</h3>
          <p>{pick(section.paragraph)}</p>
        </section>
      ))}
    </WorkspacePage>
  );
}
