// The middle column's details of the open manuscript: its title and
// counts, a reading-time estimate, the buttons that open its other views,
// and the outline of its headings, which jumps the editor. Folding the
// summary is remembered; filling the column with the outline is not.
import { useState } from 'react';
import { Icon } from '../components/Icon';
import type { IconName } from '../components/icons';
import { VirtualList } from '../components/VirtualList';
import type { Item } from '../items';
import type { Analysis, Heading } from '../session/analysis';
import { readStored, writeStored } from '../storage';
import { readingTime } from './readingTime';
import type { DetailsAction } from './WorkbenchModel';

export interface DetailsPanelProps {
  title: string;
  analysis: Analysis;
  en: boolean;
  doc: Item | null;
  jump: (offset: number) => void;
  open: (action: DetailsAction) => void;
}

interface ActionButton {
  name: DetailsAction;
  icon: IconName;
  zh: string;
  en: string;
  // Enabled: never, with a manuscript open, or always.
  enabled: 'never' | 'doc' | 'always';
}

const actions: readonly ActionButton[] = [
  { name: 'history', icon: 'history', zh: '历史版本', en: 'History', enabled: 'never' },
  { name: 'export', icon: 'export', zh: '导出交稿', en: 'Export', enabled: 'doc' },
  { name: 'format', icon: 'settings', zh: '排版设置', en: 'Typesetting', enabled: 'doc' },
  { name: 'manage', icon: 'folder', zh: '卷章管理', en: 'Chapters', enabled: 'always' },
  { name: 'atlas', icon: 'outline', zh: '全书大纲', en: 'Book outline', enabled: 'always' },
  { name: 'chapter', icon: 'map', zh: '本章导图', en: 'Chapter map', enabled: 'doc' },
];

const historyTitle = { zh: '第二阶段提供章节历史', en: 'Chapter history is planned for Phase 2' };
const foldedKey = 'detailFolded';

const grouped = (value: number, en: boolean) => value.toLocaleString(en ? 'en-US' : 'zh-CN');

export function DetailsPanel({ title, analysis, en, doc, jump, open }: DetailsPanelProps) {
  const [folded, setFolded] = useState(() => readStored<unknown>(foldedKey, false) === true);
  const [outlineOnly, setOutlineOnly] = useState(false);
  const text = (pair: { zh: string; en: string }) => (en ? pair.en : pair.zh);
  const none = '—';
  const { headings } = analysis;
  const restore = en ? 'Restore column' : '还原中栏';
  const expand = en ? 'Expand outline' : '大纲占满中栏';

  return (
    <div className="details legacy-detail" data-folded={String(folded || outlineOnly)} data-outline-only={String(outlineOnly)}>
      <button
        type="button"
        className="detail-disclosure subhead"
        aria-expanded={!folded}
        aria-controls="manuscript-summary"
        onClick={() => {
          writeStored(foldedKey, !folded);
          setFolded(!folded);
        }}
      >
        {en ? 'Current manuscript' : '当前文稿'}
        <Icon name="chevron" size={13} />
      </button>
      <div id="manuscript-summary" hidden={folded || outlineOnly}>
        <h2>{title}</h2>
        <p className="stats word-total">
          <span>{doc ? grouped(analysis.words, en) : none}</span>
          <span>{en ? 'words' : '字'}</span>
        </p>
        <dl className="measures">
          <div>
            <dt>{en ? 'Characters' : '字符数'}</dt>
            <dd>{doc ? grouped(analysis.characters, en) : none}</dd>
          </div>
          <div>
            <dt>{en ? 'Reading time' : '预计阅读'}</dt>
            <dd>{doc ? readingTime(analysis.words, en) : none}</dd>
          </div>
        </dl>
        <div className="detail-actions">
          {actions.map((action) => (
            <button
              key={action.name}
              type="button"
              data-action={action.name}
              title={text(action.name === 'history' ? historyTitle : action)}
              disabled={action.enabled === 'never' || (action.enabled === 'doc' && !doc)}
              onClick={() => open(action.name)}
            >
              <Icon name={action.icon} size={14} />
              {text(action)}
            </button>
          ))}
        </div>
        <button type="button" className="split-trigger" disabled={!doc} onClick={() => open('split')}>
          <Icon name="split" size={14} />
          {en ? 'Preview split' : '预览拆章'}
        </button>
      </div>
      <div className="outline-label subhead">
        <span>{en ? 'Chapter outline' : '卷章大纲'}</span>
        <span>{headings.length}</span>
        <button
          type="button"
          className="outline-expand"
          aria-pressed={outlineOnly}
          title={outlineOnly ? restore : expand}
          aria-label={outlineOnly ? restore : expand}
          onClick={() => setOutlineOnly(!outlineOnly)}
        >
          <Icon name="focus" size={14} />
        </button>
      </div>
      {headings.length > 0 ? (
        <VirtualList
          items={headings}
          height={28}
          label={en ? 'Manuscript outline' : '当前文稿大纲'}
          className="outline"
          row={(heading: Heading) => (
            <button
              key={heading.from}
              type="button"
              className={`level${heading.level}`}
              title={heading.title}
              onClick={() => jump(heading.from)}
            >
              <small>H{heading.level}</small>
              {heading.title}
            </button>
          )}
        />
      ) : (
        <p className="muted">{en ? 'Use # or ## for headings.' : '可用 #、## 或「第一章 章名」标记卷章。'}</p>
      )}
    </div>
  );
}
