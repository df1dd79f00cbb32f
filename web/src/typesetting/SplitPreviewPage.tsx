// The chapter split's preview: the parts the open manuscript's headings
// make in the chosen recognition mode, planned again on every render from
// the analysis the workbench passes (which follows the editor). "Create
// chapters" hands the mode to the workbench, which saves, plans again from
// a fresh analysis and asks the core for the new folder.
import { useState } from 'react';
import { WorkspacePage } from '../components/WorkspacePage';
import type { SplitPreviewPageProps } from '../workbench/slots';
import { planParts, type SplitMode } from './planParts';

const modes: ReadonlyArray<{ mode: SplitMode; zh: string; en: string }> = [
  { mode: 'novel', zh: '小说卷章标题', en: 'Novel headings' },
  { mode: 'levels', zh: 'H1 / H2', en: 'H1 / H2' },
];

export function SplitPreviewPage({ en, analysis, close, apply }: SplitPreviewPageProps) {
  const [mode, setMode] = useState<SplitMode>('novel');
  const headed = analysis.headings.length > 0;
  const parts = planParts(analysis.headings, mode);
  return (
    <WorkspacePage title={en ? 'Preview Chapter Split' : '预览拆章'} en={en} close={close}>
      <label className="setting">
        <span>{en ? 'Split by' : '识别方式'}</span>
        <select
          value={mode}
          onChange={(event) => setMode(modes.find((entry) => entry.mode === event.target.value)?.mode ?? 'novel')}
        >
          {modes.map((entry) => (
            <option key={entry.mode} value={entry.mode}>
              {en ? entry.en : entry.zh}
            </option>
          ))}
        </select>
      </label>
      <p className="muted">
        {en
          ? 'A new project will be created in the selected folder. The source stays intact.'
          : '将在所选文件夹创建新作品，整稿保留。'}
      </p>
      <div className="hits">
        {headed ? (
          parts.map((part, index) => (
            <div className="split-row" key={part.from}>
              <span>{index + 1}</span>
              <span>{part.title}</span>
            </div>
          ))
        ) : (
          <p>{en ? 'Add level-one or level-two headings first.' : '请先添加一级或二级标题。'}</p>
        )}
      </div>
      <footer>
        <button type="button" className="primary" disabled={!headed} onClick={() => apply(mode)}>
          {en ? 'Create chapters' : '生成分章作品'}
        </button>
      </footer>
    </WorkspacePage>
  );
}
