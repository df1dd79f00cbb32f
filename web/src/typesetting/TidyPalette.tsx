// The manuscript cleanup of the typesetting panel: four cleanups of the open
// manuscript, each previewed by a tidy worker before "Apply" changes any
// text. Chapter renumbering also runs across the manuscript's folder, read
// from disk in tree order and written by the core with a backup.
//
// A preview belongs to the editor state it was made from: the workbench's
// apply refuses once the text changed, and the palette then asks for a
// refresh. One worker per preview, ended when the preview ends, when a newer
// one starts and when the palette goes away; later replies are ignored. The
// panel rebuilds the palette for every opened manuscript.
import type { EditorState } from '@codemirror/state';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { readDocument } from '../document';
import type { ChapterEdits } from './folderRenumbering';
import { previewFolder } from './folderRenumbering';
import { TidyJob } from './TidyJob';
import { isValidStart, lastNumber, tidyModes, type TidyMode, type TidyResult } from './tidy';
import type { ManuscriptSession } from '../session/ManuscriptSession';
import type { FolderTidy, TypesettingPanelProps } from '../workbench/slots';

export interface TidyPaletteProps {
  en: boolean;
  session: ManuscriptSession | null;
  apply: TypesettingPanelProps['applyTidy'];
  folder: FolderTidy;
}

type Scope = 'doc' | 'folder';

const messages = {
  start: ['请输入 1 至 9999999 的起始号。', 'Enter a starting number from 1 to 9999999.'],
  previewFailed: ['预览失败，请重试。', 'Preview failed. Please try again.'],
  stale: ['文稿已变化或正在输入，请刷新预览。', 'The draft changed or is composing. Refresh the preview.'],
  recovery: [
    '其他程序同时修改了稿件，请核对作品目录中的 .novel/renumber-history 备份。',
    'Check the local .novel/renumber-history backup after a concurrent edit.',
  ],
  folderFailed: [
    '文稿、目录或写入权限已变化，请核对后刷新预览。',
    'The draft, folder or write permissions changed. Refresh the preview.',
  ],
} as const;

type Message = keyof typeof messages;

interface Preview {
  result: TidyResult;
  // Folder scope only: every manuscript's edits, and the rel of the one the
  // sample comes from.
  chapters: ChapterEdits[] | null;
  sampleFile: string | null;
}

const failureText = (failure: unknown) => (typeof failure === 'string' ? failure : String(failure));

function changeCount(preview: Preview): number {
  if (!preview.chapters) return preview.result.edits.length;
  return preview.chapters.reduce((sum, chapter) => sum + chapter.edits.length, 0);
}

export function TidyPalette({ en, session, apply, folder }: TidyPaletteProps) {
  const [mode, setMode] = useState<TidyMode | null>(null);
  const [startText, setStartText] = useState('1');
  const [scope, setScope] = useState<Scope>('doc');
  const [error, setError] = useState<Message | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [applying, setApplying] = useState(false);
  const [refresh, setRefresh] = useState(0);
  const previewed = useRef<EditorState | null>(null);
  const alive = useRef(true);
  const latest = useRef({ apply, folder });
  useLayoutEffect(() => {
    latest.current = { apply, folder };
  });
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    setPreview(null);
    setError(null);
    previewed.current = null;
    if (!mode || !session) return;
    const start = mode === 'renumber' ? Number(startText) : 1;
    if (!isValidStart(start)) {
      setError('start');
      return;
    }
    const state = session.view.state;
    previewed.current = state;
    const job = new TidyJob();
    let current = true;
    const run = async (): Promise<Preview> => {
      if (mode !== 'renumber' || scope !== 'folder') {
        return { result: await job.run({ source: state.doc.toString(), mode, start }), chapters: null, sampleFile: null };
      }
      await session.flush();
      return previewFolder(
        latest.current.folder.members(),
        start,
        (at) => readDocument(at, 'tidy_read'),
        (source, from) => job.run({ source, mode, start: from }),
      );
    };
    run()
      .then(
        (made) => {
          if (current) setPreview(made);
        },
        () => {
          if (current) setError('previewFailed');
        },
      )
      .finally(() => job.end());
    return () => {
      current = false;
      job.end();
    };
  }, [mode, startText, refresh, session, en, scope]);

  const applyPreview = async () => {
    const state = previewed.current;
    if (!session || !preview || !state) return;
    if (preview.chapters) {
      setApplying(true);
      try {
        await latest.current.folder.apply(session, state, preview.chapters);
        if (alive.current) setMode(null);
      } catch (failure) {
        if (!alive.current) return;
        setPreview(null);
        setError(failureText(failure).includes('RECOVERY_REQUIRED') ? 'recovery' : 'folderFailed');
      } finally {
        if (alive.current) setApplying(false);
      }
      return;
    }
    if (latest.current.apply(session, state, preview.result)) {
      setMode(null);
    } else {
      setPreview(null);
      setError('stale');
    }
  };

  const text = (zh: string, english: string) => (en ? english : zh);
  const count = preview ? changeCount(preview) : 0;
  const sample = preview?.result.sample ?? null;

  let status: string;
  if (error) status = messages[error][en ? 1 : 0];
  else if (!preview) status = text('正在预览…', 'Preparing preview…');
  else if (count === 0) status = text('没有需要整理的内容。', 'No changes needed.');
  else status = en ? `${count} changes` : `将修改 ${count} 处`;

  return (
    <fieldset className="style-palette tidy-palette" disabled={!session || applying}>
      <legend>{text('排版整理', 'Manuscript cleanup')}</legend>
      <div className="tidy-grid">
        {tidyModes.map((entry) => (
          <button
            key={entry.mode}
            type="button"
            data-tidy={entry.mode}
            aria-pressed={mode === entry.mode}
            onClick={() => {
              setPreview(null);
              setMode(entry.mode);
              setRefresh((n) => n + 1);
            }}
          >
            {en ? entry.en : entry.zh}
          </button>
        ))}
      </div>
      {mode && (
        <div className="tidy-preview">
          {mode === 'renumber' ? (
            <label>
              {text('范围', 'Scope')}
              <select
                value={scope}
                onChange={(event) => {
                  setPreview(null);
                  setScope(event.target.value === 'folder' ? 'folder' : 'doc');
                }}
              >
                <option value="doc">{text('当前文稿', 'Current manuscript')}</option>
                <option value="folder">{text('所在文件夹及子文件夹', 'Folder and subfolders')}</option>
              </select>
            </label>
          ) : (
            <h3>{text('当前文稿', 'Current manuscript')}</h3>
          )}
          {mode === 'renumber' && scope === 'folder' && (
            <p className="muted">
              {text('按目录顺序编号。应用前会在作品文件夹保存备份。', 'Uses folder order. A local backup is saved before applying.')}
            </p>
          )}
          {mode === 'renumber' && (
            <label>
              {text('起始章节号', 'Start at')}
              <input
                type="number"
                min={1}
                max={lastNumber}
                value={startText}
                onChange={(event) => {
                  setPreview(null);
                  setStartText(event.target.value);
                }}
              />
            </label>
          )}
          <p className="tidy-status" role="status">
            {status}
          </p>
          {sample && !error && (
            <p className="tidy-example">
              {preview?.chapters && preview.sampleFile !== null && `${preview.sampleFile} · `}
              {en ? `Line ${sample.line}` : `第 ${sample.line} 行`}
              {' · '}
              {mode === 'blank' ? (
                text('相邻空行合并为一行', 'Keep one blank line')
              ) : (
                <>
                  <del>{sample.before}</del>
                  {' → '}
                  <ins>{sample.after}</ins>
                </>
              )}
            </p>
          )}
          <footer>
            <button type="button" onClick={() => setMode(null)}>
              {text('取消', 'Cancel')}
            </button>
            {error ? (
              <button type="button" onClick={() => setRefresh((n) => n + 1)}>
                {text('刷新预览', 'Refresh')}
              </button>
            ) : (
              <button type="button" className="primary" disabled={count === 0} onClick={() => void applyPreview()}>
                {text('应用', 'Apply')}
              </button>
            )}
          </footer>
        </div>
      )}
    </fieldset>
  );
}
