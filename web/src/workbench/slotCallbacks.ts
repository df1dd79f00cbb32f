// The callbacks the workbench hands the pages other parts build: jumps from
// the search pane, the details panel, the atlas and the preview into the
// editor, the chapter split, the chapter renumbering of one manuscript or a
// folder, and the text styles of the typesetting panel.
//
// Each works on the open manuscript as it is when the callback runs, and
// every step deferred to the next frame first checks that the same
// manuscript is still open. Library work runs through the workspace queue.

import { isolateHistory } from '@codemirror/commands';
import { EditorSelection, Transaction, type EditorState } from '@codemirror/state';
import type { OutlineNode } from '../atlas/outline';
import { setSearchHighlight } from '../editor/searchHighlight';
import { applyTextStyle, type TextStyle } from '../editor/textStyles';
import { parentRel, sameItem, type Item } from '../items';
import type { ChapterEdits } from '../typesetting/folderRenumbering';
import { planParts, type SplitMode } from '../typesetting/planParts';
import type { TidyResult } from '../typesetting/tidy';
import type { Change } from '../workspace/change';
import type { OpenOptions, Queue, Ref } from '../workspace/WorkspaceController';
import type { ChangeResult, Workspace } from '../workspace/workspace';
import type { BenchSession } from './benchSession';
import { manuscriptsUnder } from './manuscriptList';
import type { RangeReader, SearchHit } from './slots';
import type { ViewMode, ViewState } from './viewState';

// What the callbacks reach of the workbench.
export interface SlotContext<S extends BenchSession> {
  readonly controller: {
    readonly queue: Queue;
    readonly session: Ref<S | null>;
    readonly treeRef: Readonly<Ref<Workspace>>;
    open(item: Item, options?: OpenOptions): Promise<void>;
    apply(result: ChangeResult | null | undefined, select?: boolean): Promise<void>;
  };
  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T>;
  en(): boolean;
  viewMode(): ViewMode;
  dir(): Item;
  doc(): Item | null;
  update(patch: Partial<ViewState>): void;
  // Takes a new view-mode ticket (a pending change of view loses) and
  // shows the editor in "edit".
  toEdit(): void;
  closePage(): void;
  later(step: () => void): void;
  readonly rangeReader: Readonly<Ref<RangeReader | null>>;
}

export const outlineChanged = {
  zh: '书稿已变化，请重新生成大纲。',
  en: 'The manuscript changed. Regenerate the outline.',
} as const;

const current = <S extends BenchSession>(context: SlotContext<S>): S | null => context.controller.session.current;

// Runs the step on the next frame if the session is still the open one.
function whileOpen<S extends BenchSession>(context: SlotContext<S>, session: S, step: (session: S) => void): void {
  context.later(() => {
    if (current(context) === session) step(session);
  });
}

export function mark<S extends BenchSession>(context: SlotContext<S>, term: string): void {
  current(context)?.view.dispatch({ effects: setSearchHighlight.of(term) });
}

export async function flush<S extends BenchSession>(context: SlotContext<S>): Promise<void> {
  await current(context)?.flush();
}

// Opens the hit's manuscript; only when the term still stands at the hit
// does it switch to editing, highlight the term and move the caret there.
export function searchJump<S extends BenchSession>(context: SlotContext<S>, hit: SearchHit, term: string): Promise<boolean> {
  return context.controller.queue(async () => {
    await context.controller.open(hit.item, { focus: false });
    const session = current(context);
    if (!session || !sameItem(session.at, hit.item)) return false;
    const text = session.view.state.doc;
    const end = hit.at + term.length;
    if (term === '' || hit.at < 0 || end > text.length || text.sliceString(hit.at, end) !== term) return false;
    context.toEdit();
    context.update({ collection: null });
    session.view.dispatch({ effects: setSearchHighlight.of(term) });
    whileOpen(context, session, (open) => {
      open.view.requestMeasure();
      open.jump(hit.at);
    });
    return true;
  }, true);
}

export function detailsJump<S extends BenchSession>(context: SlotContext<S>, offset: number): void {
  context.update({ page: null, collection: null });
  const doc = context.doc();
  if (context.viewMode() === 'word' && doc) {
    context.update({ previewTarget: { at: doc, from: offset } });
    return;
  }
  const session = current(context);
  if (session) whileOpen(context, session, (open) => open.jump(offset));
}

// Entries without a source are ignored; one whose manuscript changed since
// the outline was made is refused with the message the atlas shows.
export function atlasJump<S extends BenchSession>(context: SlotContext<S>, entry: OutlineNode): Promise<void> {
  const source = entry.source;
  if (!source) return Promise.resolve();
  return context.controller.queue(async () => {
    await context.controller.open(source.at, { focus: false });
    const session = current(context);
    if (!session || !sameItem(session.at, source.at) || session.revision !== source.revision) {
      throw context.en() ? outlineChanged.en : outlineChanged.zh;
    }
    context.update({ collection: null });
    context.toEdit();
    whileOpen(context, session, (open) => open.jump(source.from));
  }, true);
}

export function previewEdit<S extends BenchSession>(context: SlotContext<S>, offset: number): void {
  context.toEdit();
  const session = current(context);
  if (!session) return;
  whileOpen(context, session, (open) => {
    open.view.requestMeasure();
    open.jump(offset);
  });
}

// Splits the open manuscript at its headings into a new folder in the
// current folder, after saving it and waiting for its counts.
export function splitApply<S extends BenchSession>(context: SlotContext<S>, mode: SplitMode): void {
  if (!current(context)) return;
  context.closePage();
  context.update({ form: null });
  void context.controller.queue(async () => {
    const session = current(context);
    if (!session) return;
    await session.flush();
    const analysis = await session.analysis();
    const op: Change = {
      kind: 'split',
      at: session.at,
      dir: context.dir(),
      revision: session.revision,
      parts: planParts(analysis.headings, mode),
    };
    const result = await context.invoke<ChangeResult>('mutate', { op });
    await context.controller.apply(result);
  });
}

// The manuscripts a folder renumbering covers: every one in the open
// manuscript's folder and below, from the latest tree.
export function folderMembers<S extends BenchSession>(context: SlotContext<S>): Item[] {
  const doc = context.doc();
  if (!doc) return [];
  return manuscriptsUnder(context.controller.treeRef.current, { root: doc.root, rel: parentRel(doc.rel) });
}

// The preview stands only while the manuscript is the open one, not frozen
// or composing, and its text is the one the preview was made from.
function stillPreviewed<S extends BenchSession>(context: SlotContext<S>, session: S, state: EditorState): boolean {
  return (
    session === current(context) &&
    !session.frozen &&
    !session.inComposition &&
    session.view.state.doc === state.doc
  );
}

export function folderApply<S extends BenchSession>(
  context: SlotContext<S>,
  session: S,
  state: EditorState,
  chapters: ChapterEdits[],
): Promise<void> {
  return context.controller.queue(async () => {
    if (!stillPreviewed(context, session, state)) throw 'CONFLICT';
    session.freeze(true);
    try {
      await session.flush();
      session.persistPosition();
      const folder = { root: session.at.root, rel: parentRel(session.at.rel) };
      await context.invoke('tidy_folder', { folder, chapters });
      await context.controller.open(session.at, { flush: false, reuse: false, focus: false });
      const tree = await context.invoke<Workspace>('workspace');
      await context.controller.apply({ tree, selection: null });
    } finally {
      if (current(context) === session) session.freeze(false);
    }
  }, true);
}

// Leaves the reading view to change the text; when the editor stays
// read-only (frozen), the reading view of the mode comes back and nothing
// changes.
function editable<S extends BenchSession>(context: SlotContext<S>, session: S): boolean {
  session.preview(false);
  if (!session.view.state.readOnly) return true;
  session.preview(context.viewMode() !== 'edit');
  return false;
}

export function previewApply<S extends BenchSession>(
  context: SlotContext<S>,
  session: S,
  state: EditorState,
  result: TidyResult,
): boolean {
  if (!stillPreviewed(context, session, state)) return false;
  if (!editable(context, session)) return false;
  context.toEdit();
  session.view.dispatch({
    changes: result.edits.map(({ from, to, insert }) => ({ from, to, insert })),
    annotations: [Transaction.userEvent.of('input.format'), isolateHistory.of('full')],
  });
  whileOpen(context, session, (open) => open.view.focus());
  return true;
}

// A text style for the passage chosen in the preview ("word"), else for the
// editor's selection.
export function textStyleApply<S extends BenchSession>(context: SlotContext<S>, style: TextStyle): void {
  const session = current(context);
  if (!session || session.inComposition) return;
  const chosen = context.viewMode() === 'word' ? (context.rangeReader.current?.() ?? null) : session.view.state.selection.main;
  if (!chosen) return;
  if (!editable(context, session)) return;
  context.toEdit();
  const range = EditorSelection.range(chosen.anchor, chosen.head);
  session.view.dispatch(applyTextStyle(session.view.state, style, range));
  whileOpen(context, session, (open) => {
    open.view.requestMeasure();
    open.view.focus();
  });
}
