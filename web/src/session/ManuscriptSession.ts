// One manuscript open in the writing column: its editor, its analysis worker,
// its autosave and its caret memory. At most one exists at a time; the
// workspace controller creates it after reading the document and its
// typesetting, and destroys it when another manuscript opens or this one
// disappears.
//
// What it promises:
// - What is typed reaches the disk on its own: a save starts 750 ms after the
//   last change and at the latest 2.5 s after the first unsaved one. A save
//   sends `save_document` the composition of every change since `revision`
//   (offsets of that revision's text), then, when the bands need it,
//   `save_typesetting` with the revision the text got and `styleToken`.
//   At most one save is in flight; saves of one manuscript reach the core in
//   order. No save starts while an input method composes.
// - A failed save loses nothing: its changes go back in front of newer ones,
//   the bands are marked for saving again, the status is "保存失败", the
//   failure's text reaches `hooks.error`, and autosave and the save on blur
//   stay off until somebody calls `flush` explicitly. A `save_typesetting`
//   failure after a good `save_document` keeps the new revision.
// - Counts follow the text: every editor update's edits go to the worker;
//   only the reply for the latest text is used, and nothing after a worker
//   failure. The analysis of a saved revision goes to `cache_analysis` once.
// - The caret is stored under `positionKey` 450 ms after the last move, on
//   `destroy` and by `persistPosition`; storage failures are ignored.
// - After `destroy` every timer, reply and failure is ignored; nothing is
//   saved by `destroy` itself (the opener flushes first).
//
// Callers (the controller, the workbench, the typesetting panel, the
// palette, the preview) use `at`, `revision`, `view`, `isDirty`,
// `inComposition`, `frozen`, `typeListeners` and the operations `flush`,
// `schedule`, `cache`, `analysis`, `jump`, `preview`, `freeze`,
// `persistPosition` and `destroy`. `flush` rejects with a save's failure
// text, but a save that fails after `destroy` is dropped silently and its
// `flush` resolves; `analysis` rejects with "文稿已关闭" after `destroy` and
// with the worker failure text once the worker failed. `typeListeners` run
// inside the editor's update: they may read the view but not dispatch to it.
//
// Threads: the page's script thread only.

import { isolateHistory } from '@codemirror/commands';
import { EditorState, type ChangeSet, type Extension } from '@codemirror/state';
import { EditorView, type ViewUpdate } from '@codemirror/view';
import { hasAnyKey, type TypesettingRanges as Ranges } from '../editor/bands';
import { changesToEdits } from '../editor/changesToEdits';
import { createManuscriptEditor, type ManuscriptEditor } from '../editor/createManuscriptEditor';
import { freezeCompartment, readingCompartment, readingMode } from '../editor/modes';
import { TypesettingRanges } from '../editor/typesettingRanges';
import type { Item } from '../items';
import { invokeCommand } from '../transport';
import type { Analysis, AnalysisReply, AnalysisRequest } from './analysis';
import { autosaveDelay } from './autosave';
import { storedCaret } from './caret';
import { startAnalysisWorker } from './startAnalysisWorker';

export type SaveStatus = '已保存' | '待保存' | '正在保存' | '保存失败';

export interface SessionHooks {
  analysis(value: Analysis): void;
  status(text: SaveStatus): void;
  error(text: string): void;
}

// The reply of `read_typesetting`.
export interface TypesettingReply {
  styles: Ranges;
  token: string | null;
  titleLine: boolean;
}

export const workerFailureText = '无法更新统计与大纲，请保存后重新打开。';
export const closedText = '文稿已关闭';

const positionDelay = 450;

type Timer = ReturnType<typeof setTimeout> | undefined;

interface Waiter {
  resolve(value: Analysis): void;
  reject(reason: string): void;
}

// A failure as the one text the page shows.
const failureText = (failure: unknown) => (typeof failure === 'string' ? failure : String(failure));

const readOnly: Extension = [EditorState.readOnly.of(true), EditorView.editable.of(false)];

export class ManuscriptSession {
  readonly at: Item;
  revision: string;
  readonly hooks: SessionHooks;
  readonly positionKey: string;
  readonly view: ManuscriptEditor;
  readonly worker: Worker;
  pending: ChangeSet | null = null;
  writing: Promise<void> | null = null;
  timer: Timer;
  dirtyAt = 0;
  composing = false;
  composeDone: (() => void)[] = [];
  seq = 0;
  last: AnalysisReply | undefined;
  waiters: Waiter[] = [];
  dead = false;
  workerError = '';
  lastCached = '';
  saveFailed = false;
  positionTimer: Timer;
  composeEndTimer: Timer;
  styleDirty = false;
  styleToken: string | null;
  readonly typeListeners = new Set<() => void>();
  frozen = false;

  constructor(
    host: Element,
    at: Item,
    revision: string,
    text: string,
    hooks: SessionHooks,
    positionKey: string,
    typesetting: TypesettingReply,
  ) {
    this.at = at;
    this.revision = revision;
    this.hooks = hooks;
    this.positionKey = positionKey;
    this.styleToken = typesetting.token;

    this.worker = startAnalysisWorker();
    this.worker.addEventListener('message', (event: MessageEvent<AnalysisReply>) => this.accept(event.data));
    this.worker.addEventListener('error', (event) => {
      event.preventDefault();
      this.workerFailed();
    });

    const caret = storedCaret(readCaret(positionKey), text);
    this.view = createManuscriptEditor(
      host,
      text,
      (update) => this.updated(update),
      (composing) => this.compositionChanged(composing),
      () => this.blurred(),
      caret,
      typesetting.styles,
      typesetting.titleLine,
    );
    if (caret !== 0) this.view.dispatch({ effects: EditorView.scrollIntoView(caret, { y: 'center' }) });
    document.addEventListener('selectionchange', this.captureReadingSelection);
    this.post({ type: 'open', seq: 0, text });
  }

  get isDirty(): boolean {
    return this.styleDirty || this.pending !== null || this.writing !== null;
  }

  get inComposition(): boolean {
    return this.composing;
  }

  private updated(update: ViewUpdate): void {
    if (this.dead) return;
    if (update.selectionSet || update.docChanged) {
      clearTimeout(this.positionTimer);
      this.positionTimer = setTimeout(() => this.persistPosition(), positionDelay);
    }
    const bands = update.state.field(TypesettingRanges);
    const bandsChanged = bands !== update.startState.field(TypesettingRanges);
    if (bandsChanged || update.selectionSet || (update.docChanged && !update.state.selection.main.empty)) {
      for (const listener of [...this.typeListeners]) listener();
    }
    // Bands move with the text, so while any exist a text change re-saves them.
    if (bandsChanged || (update.docChanged && hasAnyKey(bands))) this.styleDirty = true;
    if (!update.docChanged) {
      if (!bandsChanged) return;
      if (this.dirtyAt === 0) this.dirtyAt = Date.now();
      this.hooks.status('待保存');
      this.schedule();
      return;
    }
    this.pending = this.pending ? this.pending.compose(update.changes) : update.changes;
    this.seq += 1;
    this.post({ type: 'edit', seq: this.seq, edits: changesToEdits(update.changes) });
    if (this.dirtyAt === 0) this.dirtyAt = Date.now();
    this.hooks.status(this.saveFailed ? '保存失败' : '待保存');
    this.schedule();
  }

  private compositionChanged(composing: boolean): void {
    clearTimeout(this.composeEndTimer);
    this.composeEndTimer = undefined;
    this.composing = true;
    clearTimeout(this.timer);
    if (!composing) this.endComposition();
  }

  // The composition's last input lands in the same turn as its end; the
  // zero delay lets it reach `pending` before a waiting save takes the work.
  private endComposition(): void {
    clearTimeout(this.composeEndTimer);
    this.composeEndTimer = setTimeout(() => {
      this.composeEndTimer = undefined;
      this.composing = false;
      this.releaseComposeDone();
      this.schedule();
    }, 0);
  }

  private releaseComposeDone(): void {
    const done = this.composeDone;
    this.composeDone = [];
    for (const release of done) release();
  }

  private blurred(): void {
    if (this.dead) return;
    // Losing focus ends any composition (the engine resets the input
    // method); should the engine not say so, a save waiting for the end
    // would wait for ever, so the blur counts as the end.
    if (this.composing && this.composeEndTimer === undefined) this.endComposition();
    if (this.saveFailed) return;
    this.flush().catch(() => undefined);
  }

  schedule(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    if (this.dead || this.composing || this.saveFailed) return;
    if (this.pending === null && !this.styleDirty) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.flush().catch(() => undefined);
    }, autosaveDelay(Date.now(), this.dirtyAt));
  }

  async flush(): Promise<void> {
    for (;;) {
      clearTimeout(this.timer);
      this.timer = undefined;
      while (this.composing && !this.dead) await new Promise<void>((release) => this.composeDone.push(release));
      if (this.dead) return;
      if (this.writing) {
        await this.writing;
        continue;
      }
      const changes = this.pending;
      const styles = this.styleDirty ? this.view.state.field(TypesettingRanges) : null;
      if (changes === null && styles === null) return;
      this.styleDirty = false;
      this.pending = null;
      this.dirtyAt = 0;
      this.hooks.status('正在保存');
      const writing: Promise<void> = this.write(changes, styles).finally(() => {
        if (this.writing === writing) this.writing = null;
      });
      this.writing = writing;
      await writing;
      if (this.dead) return;
      if (this.pending !== null || this.styleDirty) continue;
      this.hooks.status('已保存');
      this.cache();
      return;
    }
  }

  // One save: the text first, then the bands with the revision the text got.
  private async write(changes: ChangeSet | null, styles: Ranges | null): Promise<void> {
    let textSaved = false;
    try {
      if (changes !== null) {
        this.revision = await invokeCommand<string>('save_document', {
          at: this.at,
          revision: this.revision,
          edits: changesToEdits(changes),
        });
        textSaved = true;
      }
      if (styles !== null) {
        this.styleToken = await invokeCommand<string | null>('save_typesetting', {
          at: this.at,
          revision: this.revision,
          token: this.styleToken,
          styles,
        });
      }
      this.saveFailed = false;
    } catch (failure) {
      // Closed meanwhile: its edits were given up, so their failure is
      // nobody's to show and `flush` ends as a closed session's does.
      if (this.dead) return;
      // Typing during the save may have asked for an autosave; after a
      // failure only an explicit flush saves again.
      clearTimeout(this.timer);
      this.timer = undefined;
      if (changes !== null && !textSaved) this.pending = this.pending ? changes.compose(this.pending) : changes;
      if (styles !== null) this.styleDirty = true;
      this.saveFailed = true;
      this.dirtyAt = Date.now();
      this.hooks.status('保存失败');
      this.hooks.error(failureText(failure));
      throw failure;
    }
  }

  cache(): void {
    const last = this.last;
    if (this.pending !== null || this.writing !== null || this.dead || !last || last.seq !== this.seq) return;
    if (this.lastCached === this.revision) return;
    const revision = this.revision;
    this.lastCached = revision;
    invokeCommand('cache_analysis', { at: this.at, revision, value: last.value }).catch(() => {
      if (this.lastCached === revision) this.lastCached = '';
    });
  }

  analysis(): Promise<Analysis> {
    if (this.dead) return Promise.reject(closedText);
    if (this.workerError) return Promise.reject(this.workerError);
    if (this.last && this.last.seq === this.seq) return Promise.resolve(this.last.value);
    return new Promise((resolve, reject) => this.waiters.push({ resolve, reject }));
  }

  private post(message: AnalysisRequest): void {
    if (this.workerError) return;
    this.worker.postMessage(message);
  }

  private accept(reply: AnalysisReply): void {
    if (this.dead || this.workerError || reply.seq !== this.seq) return;
    this.last = reply;
    this.hooks.analysis(reply.value);
    const waiters = this.waiters;
    this.waiters = [];
    for (const waiter of waiters) waiter.resolve(reply.value);
    this.cache();
  }

  // The worker's state no longer matches the text, so it is not asked again
  // and nothing it still sends is used; counts stay as they were.
  private workerFailed(): void {
    if (this.dead || this.workerError) return;
    this.workerError = workerFailureText;
    this.worker.terminate();
    this.hooks.error(workerFailureText);
    this.rejectWaiters(workerFailureText);
  }

  private rejectWaiters(reason: string): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const waiter of waiters) waiter.reject(reason);
  }

  persistPosition(): void {
    clearTimeout(this.positionTimer);
    this.positionTimer = undefined;
    if (this.dead) return;
    try {
      localStorage.setItem(this.positionKey, String(this.view.state.selection.main.head));
    } catch {
      // The caret is a convenience; the page goes on without it.
    }
  }

  preview(on: boolean): void {
    if (this.dead || this.view.state.facet(readingMode) === on) return;
    this.view.dispatch({
      effects: readingCompartment.reconfigure(on ? [readingMode.of(true), readOnly] : []),
      annotations: isolateHistory.of('full'),
    });
    this.view.requestMeasure();
  }

  freeze(on: boolean): void {
    if (this.dead) return;
    this.frozen = on;
    this.view.dispatch({ effects: freezeCompartment.reconfigure(on ? readOnly : []) });
  }

  // A selection made with the pointer in the read-only reading view becomes
  // the editor's, so the typesetting panel acts on it.
  readonly captureReadingSelection = (): void => {
    if (this.dead || this.composing || !this.view.state.facet(readingMode)) return;
    const selection = this.view.dom.ownerDocument.getSelection();
    const content = this.view.contentDOM;
    if (!selection?.anchorNode || !selection.focusNode) return;
    if (!content.contains(selection.anchorNode) || !content.contains(selection.focusNode)) return;
    const anchor = this.view.posAtDOM(selection.anchorNode, selection.anchorOffset);
    const head = this.view.posAtDOM(selection.focusNode, selection.focusOffset);
    const main = this.view.state.selection.main;
    if (anchor !== main.anchor || head !== main.head) this.view.dispatch({ selection: { anchor, head } });
  };

  jump(offset: number): void {
    if (this.dead) return;
    const at = Math.min(Math.max(offset, 0), this.view.state.doc.length);
    this.view.dispatch({
      selection: { anchor: at },
      effects: EditorView.scrollIntoView(at, { y: 'center' }),
      annotations: isolateHistory.of('full'),
    });
    this.view.focus();
  }

  destroy(): void {
    if (this.dead) return;
    this.persistPosition();
    this.dead = true;
    clearTimeout(this.timer);
    clearTimeout(this.composeEndTimer);
    this.timer = undefined;
    this.composeEndTimer = undefined;
    this.releaseComposeDone();
    this.rejectWaiters(closedText);
    document.removeEventListener('selectionchange', this.captureReadingSelection);
    this.worker.terminate();
    this.view.destroy();
  }
}

function readCaret(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
