// The full-pane "Book outline" page: the book of a chosen scope (a root, a
// folder or the open manuscript) as an outline list, a mind map of the
// whole book, or a mind map of one chapter down to its paragraphs. The
// scope's manuscripts are listed in the middle column as well.
//
// Replies are used only while they answer the latest request: the outline
// by scope and regeneration, a chapter's lines by manuscript and range.
// While a map is saving, or a title edit is pending, the page keeps the
// writer here: the workbench sends every navigation through the page's
// guard, which runs the last one kept once the map is saved.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { ContextList, type ContextEntry } from '../components/ContextList';
import { Icon } from '../components/Icon';
import { WorkspacePage } from '../components/WorkspacePage';
import { errorMessage, failureText } from '../errors';
import { baseName, itemKey, sameItem, type Item } from '../items';
import { invokeCommand } from '../transport';
import type { AtlasPageProps } from '../workbench/slots';
import {
  chapterEntry,
  outlineRows,
  rootLabel,
  scopeOptions,
  shownRows,
  type ChapterChoice,
  type PageMode,
} from './atlasView';
import { chapterSelection, chapterTree, type OutlineParagraph } from './chapter';
import { ChapterControls } from './ChapterControls';
import { MindMap } from './MindMap';
import { bookTree, fileTree, flattenTree, type OutlineFile, type OutlineNode } from './outline';
import { OutlineList } from './OutlineList';
import { mapKey } from './overlay';
import { blurFocused, PageGuard } from './pageGuard';
import { say, texts, type TextPair } from './texts';

const tabs: readonly (readonly [PageMode, TextPair])[] = [
  ['outline', texts.tabOutline],
  ['book', texts.tabBook],
  ['chapter', texts.tabChapter],
];

export function AtlasPage(props: AtlasPageProps) {
  const { contextHost, leaveGuard, init, initialScope, doc, caret, workspace, en } = props;
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });

  const [mode, setMode] = useState<PageMode>(init);
  const [scope, setScope] = useState<Item>(initialScope);
  const [entries, setEntries] = useState<readonly OutlineFile[]>([]);
  const [busy, setBusy] = useState(true);
  const [error, setError] = useState('');
  const [fileFilter, setFileFilter] = useState<Item | null>(null);
  const [filter, setFilter] = useState('');
  const [choice, setChoice] = useState<ChapterChoice | null>(null);
  const [paragraphs, setParagraphs] = useState<readonly OutlineParagraph[] | null>(null);
  const [blocked, setBlocked] = useState(false);
  const [regeneration, setRegeneration] = useState(0);

  const [guard] = useState(() => new PageGuard(blurFocused, setBlocked));
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    const run = guard.run;
    leaveGuard.current = run;
    return () => {
      alive.current = false;
      if (leaveGuard.current === run) leaveGuard.current = null;
      guard.dispose();
    };
  }, [guard, leaveGuard]);

  // The outline of the scope, read again for every scope and regeneration.
  const outlineReads = useRef(0);
  useEffect(() => {
    const ticket = ++outlineReads.current;
    const current = () => ticket === outlineReads.current;
    setBusy(true);
    setEntries([]);
    setError('');
    void (async () => {
      try {
        await latest.current.flush();
        const reply = await invokeCommand<OutlineFile[]>('book_outline', { at: { root: scope.root, rel: scope.rel } });
        if (current()) setEntries(reply);
      } catch (failure) {
        if (current()) setError(failureText(failure));
      } finally {
        if (current()) setBusy(false);
      }
    })();
    return () => {
      outlineReads.current += 1;
    };
  }, [scope.root, scope.rel, regeneration]);

  const label = rootLabel(scope, workspace, en);
  const book = useMemo(() => bookTree(entries, label, scope), [entries, label, scope]);
  const { rows, rootListed } = useMemo(() => outlineRows(book), [book]);
  const listed = useMemo(() => shownRows(rows, fileFilter, filter), [rows, fileFilter, filter]);

  const docKey = doc ? itemKey(doc) : '';
  const entry = useMemo(() => chapterEntry(entries, choice, doc), [entries, choice, docKey]);
  const selection = useMemo(
    () => entry && chapterSelection(entry, sameItem(entry.at, doc) ? caret : 0, choice?.id),
    [entry, docKey, caret, choice],
  );
  const chapterRows = useMemo(() => (entry ? flattenTree(fileTree(entry)) : []), [entry]);

  // A chapter's lines, read again whenever the mode, the manuscript or the
  // chosen range changes.
  const chapterReads = useRef(0);
  const [from, to, chosenId] = selection ? [selection.from, selection.to, selection.node.id] : [0, 0, ''];
  useEffect(() => {
    const ticket = ++chapterReads.current;
    setParagraphs(null);
    if (mode !== 'chapter' || !entry || chosenId === '') return undefined;
    setError('');
    invokeCommand<OutlineParagraph[]>('chapter_outline', { at: entry.at, revision: entry.revision, from, to }).then(
      (reply) => {
        if (ticket === chapterReads.current) setParagraphs(reply);
      },
      (failure: unknown) => {
        if (ticket === chapterReads.current) setError(failureText(failure));
      },
    );
    return () => {
      chapterReads.current += 1;
    };
  }, [mode, entry, from, to, chosenId]);

  const chapterRoot = useMemo(
    () => (selection && paragraphs ? chapterTree(selection, paragraphs, en) : null),
    [selection, paragraphs, en],
  );

  const chapterMode = mode === 'chapter';
  const key = chapterMode && entry && selection ? mapKey(entry.at.rel, selection.node.id) : mapKey(scope.rel);
  const mapSource = chapterMode ? chapterRoot : book;
  const mapScope = chapterMode && entry ? entry.at : scope;

  const openSource = useCallback(
    async (node: OutlineNode) => {
      if (guard.isBlocked || !node.source) return;
      try {
        await latest.current.jump(node);
        if (alive.current) latest.current.close();
      } catch (failure) {
        if (alive.current) setError(failureText(failure));
      }
    },
    [guard],
  );
  const jump = useCallback((node: OutlineNode) => void openSource(node), [openSource]);

  const options = scopeOptions(workspace, doc, en);
  const scopeKey = itemKey(scope);
  if (!options.some((option) => option.key === scopeKey)) options.push({ item: scope, key: scopeKey, label });

  const contextEntries = useMemo((): ContextEntry[] => {
    if (entries.length === 0) return [];
    return [
      {
        id: 'all',
        name: say(texts.allChapters, en),
        detail: label,
        icon: 'outline',
        active: fileFilter === null,
        select: () => {
          setFileFilter(null);
          setFilter('');
          setMode('outline');
        },
      },
      ...entries.map(
        (file): ContextEntry => ({
          id: itemKey(file.at),
          name: file.title || baseName(file.at.rel),
          detail: file.at.rel,
          icon: 'doc',
          active: sameItem(fileFilter, file.at),
          select: () => {
            setChoice({ at: file.at });
            setFileFilter(file.at);
            setFilter('');
            setMode((old) => (old === 'chapter' ? old : 'outline'));
          },
        }),
      ),
    ];
  }, [entries, en, label, fileFilter]);

  let body;
  if (busy) {
    body = <p className="atlas-empty">{say(texts.reading, en)}</p>;
  } else if (entries.length === 0) {
    body = <p className="atlas-empty">{say(texts.noManuscripts, en)}</p>;
  } else if (mode === 'outline') {
    body = (
      <OutlineList
        entries={entries}
        rows={listed}
        rootListed={rootListed}
        en={en}
        filter={filter}
        setFilter={setFilter}
        listKey={fileFilter ? itemKey(fileFilter) : ''}
        openSource={jump}
        chapterMap={(node) => {
          if (!node.source) return;
          setChoice({ at: node.source.at, id: node.id });
          setMode('chapter');
        }}
      />
    );
  } else {
    body = (
      <>
        {chapterMode && entry && selection && (
          <ChapterControls
            entries={entries}
            entry={entry}
            rows={chapterRows}
            chosen={selection.node.id}
            en={en}
            disabled={blocked}
            choose={(at, id) => setChoice({ at, id })}
          />
        )}
        {mapSource ? (
          <MindMap
            key={JSON.stringify([scope.root, key, regeneration])}
            source={mapSource}
            scope={mapScope}
            storageKey={key}
            en={en}
            blocked={guard.setBlocked}
            jump={jump}
          />
        ) : (
          error === '' && <p className="atlas-empty">{say(texts.building, en)}</p>
        )}
      </>
    );
  }

  return (
    <WorkspacePage title={say(texts.pageTitle, en)} en={en} close={() => guard.run(() => latest.current.close())} wide>
      <ContextList
        host={contextHost}
        label={say(texts.scopeListLabel, en)}
        entries={contextEntries}
        busy={busy}
        disabled={blocked}
        empty={say(texts.noManuscripts, en)}
        en={en}
      />
      <div className="atlas">
        <div className="atlas-tabs" role="tablist">
          {tabs.map(([tab, text]) => (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={mode === tab}
              disabled={blocked}
              onClick={() => setMode(tab)}
            >
              {say(text, en)}
            </button>
          ))}
        </div>
        <div className="atlas-scope">
          <Icon name="folder" size={15} />
          <select
            aria-label={say(texts.bookScope, en)}
            value={scopeKey}
            disabled={blocked}
            onChange={(event) => {
              const picked = options.find((option) => option.key === event.target.value);
              if (!picked) return;
              setChoice(null);
              setFileFilter(null);
              setScope(picked.item);
            }}
          >
            {options.map((option) => (
              <option key={option.key} value={option.key}>
                {option.label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="quiet"
            title={say(texts.regenerateTitle, en)}
            disabled={busy || blocked}
            onClick={() => setRegeneration((n) => n + 1)}
          >
            <Icon name="restore" size={13} />
            {say(texts.regenerate, en)}
          </button>
        </div>
        {error !== '' && (
          <p className="atlas-error" role="alert">
            {errorMessage(error, en)}
          </p>
        )}
        {body}
      </div>
    </WorkspacePage>
  );
}
