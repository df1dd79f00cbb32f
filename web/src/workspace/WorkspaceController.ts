// The page's owner of library state: the tree as the core last reported it,
// the current folder, the open manuscript and its editor, the expansion of
// tree rows, the open manuscript's save state and counts, and the one
// failure text the workbench shows. Created once by the workbench, with the
// language flag, and lives as long as the page.
//
// What it promises:
// - One serial queue runs every operation that reads or changes the library
//   or the open manuscript: an operation starts when every earlier one has
//   settled, in the order they were queued; none is cancelled, merged,
//   reordered or timed out. A failure becomes `error` (its text form; a
//   command's error text unchanged) and the chain goes on. `queue(op)`
//   answers a promise that never fails; `queue(op, true)` answers the
//   operation's own promise, which fails with its failure (shown as well).
// - The open manuscript is replaced only after the new document and its
//   typesetting were read, and after the old one was saved (unless told to
//   discard its edits); the old one is then destroyed (storing its caret).
//   A failed open leaves the old one open and unchanged.
// - A structural change saves the open manuscript first (a failed save
//   stops it before `mutate`); "move", "rename", "trash" and "unmount" keep
//   the editor read-only while they run. A move or rename that carries the
//   open manuscript reopens it at its new place with its caret; a change of
//   a manuscript that is not open ends with it open; a trash or unmount
//   closes it when it was inside. A failed `mutate` changes nothing here.
// - Taking a change result closes a manuscript that left the tree and makes
//   the managed root current when the current folder or its root left it.
// - At start the welcome step runs first (the letter opens while the writer
//   has not edited it); `ready` is set when it ended, failed or not. Only
//   then do window focus (at once) and "reredi-disk" (300 ms after the last
//   of a burst) refresh the tree, and only while the document is visible.
// - The window's close request (which the shell holds back) and
//   "reredi-quit" run `quitFlow`: save, freeze, save again, store the caret,
//   close the window; when that fails the editor is editable again, the
//   failure is shown and the window stays.
// - Files dropped on the window are imported into the folder under the drop
//   point (fixed when the event arrives), or the current folder.
// - After `dispose` every reply is dropped, every listener is removed (also
//   one whose removal arrives late) and the open manuscript is destroyed.
//
// The record handed to the workbench (`record()`, through
// `useWorkspaceController`), under these keys:
//   state: `tree`, `dir`, `doc`, `analysis`, `status`, `error`, `ready`,
//     `opened` (expanded `ItemKey`s);
//   references: `host` (the element the editor is mounted in; the workbench
//     sets it), `session` (the open `ManuscriptSession`), `treeRef` (the
//     latest tree, for code outside a render);
//   operations: `setError` (text; empty clears), `toggle` (item),
//     `setDirectory` (item, expand = true), `queue` (operation, wants result
//     = false), `open` (item, {reuse, flush, focus: on unless false; discard:
//     off unless true}), `apply` (change result, select = true), `select`
//     (item, isFolder), `mutate` (change, wants result = false), `dirtyCopy`
//     (), `refresh` ().
// `open` and `apply` run at once: call them inside a queued operation.
// `quitFlow` (outside the record) is what the close request and
// "reredi-quit" run; the menu's "quit" has its own shorter flow.
//
// Threads: the page's script thread only.

import { failureText } from '../errors';
import { diskEvent, filesDroppedEvent, quitEvent, type Unlisten } from '../events';
import { baseName, itemKey, parentRel, sameItem, type Item, type ItemKey } from '../items';
import type { Analysis } from '../session/analysis';
import { caretKey } from '../session/caret';
import type { ManuscriptSession, SaveStatus, SessionHooks, TypesettingReply } from '../session/ManuscriptSession';
import { carriedItem } from './carriedItem';
import { freezesEditor, keepsSelection, type Change } from './change';
import { copyName } from './copyName';
import { dropPoint, dropTarget } from './dropTarget';
import { keysUpToRoot, loadExpanded, storeExpanded } from './expansion';
import { quitFlow } from './quitFlow';
import type { EditorHost, OpenManuscript, WorkspaceRoad } from './road';
import {
  emptyAnalysis,
  emptyWorkspace,
  findNode,
  findRoot,
  managedRootItem,
  type ChangeResult,
  type Workspace,
} from './workspace';

export interface WorkspaceState {
  tree: Workspace;
  dir: Item;
  doc: Item | null;
  opened: ReadonlySet<ItemKey>;
  status: SaveStatus;
  analysis: Analysis;
  error: string;
  ready: boolean;
}

export interface OpenOptions {
  reuse?: boolean;
  flush?: boolean;
  focus?: boolean;
  discard?: boolean;
}

export interface Ref<T> {
  current: T;
}

export interface Queue {
  <T>(operation: () => T | Promise<T>, wantsResult: true): Promise<T>;
  (operation: () => unknown, wantsResult?: false): Promise<void>;
}

export interface Mutate {
  (change: Change, wantsResult: true): Promise<ChangeResult>;
  (change: Change, wantsResult?: false): Promise<void>;
}

export interface WorkspaceRecord<S, H> extends WorkspaceState {
  host: Ref<H | null>;
  session: Ref<S | null>;
  treeRef: Readonly<Ref<Workspace>>;
  setError(text: string): void;
  toggle(item: Item): void;
  setDirectory(item: Item, expand?: boolean): void;
  queue: Queue;
  open(item: Item, options?: OpenOptions): Promise<void>;
  apply(result: ChangeResult | null | undefined, select?: boolean): Promise<void>;
  select(item: Item, isFolder: boolean): void;
  mutate: Mutate;
  dirtyCopy(): Promise<void>;
  refresh(): Promise<void>;
}

// The quiet after the last "reredi-disk" before the tree is read again.
export const diskQuiet = 300;

export class WorkspaceController<S extends OpenManuscript = ManuscriptSession, H extends EditorHost = HTMLElement> {
  readonly host: Ref<H | null> = { current: null };
  readonly session: Ref<S | null> = { current: null };
  readonly treeRef: Ref<Workspace> = { current: emptyWorkspace };

  private state: WorkspaceState;
  private made: WorkspaceRecord<S, H> | null = null;
  private madeFor: WorkspaceState | null = null;
  private readonly watchers = new Set<() => void>();
  private en: boolean;
  private tail: Promise<void> = Promise.resolve();
  private mounted = true;
  private started = false;
  private readonly unlistens: Unlisten[] = [];
  private diskTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    en: boolean,
    private readonly road: WorkspaceRoad<S, H>,
  ) {
    this.en = en;
    this.state = {
      tree: emptyWorkspace,
      dir: managedRootItem,
      doc: null,
      opened: loadExpanded(),
      status: '已保存',
      analysis: emptyAnalysis,
      error: '',
      ready: false,
    };
  }

  // Queues the welcome step and takes the close request, the quit request
  // and file drops. Runs once.
  start(): void {
    if (this.started || !this.mounted) return;
    this.started = true;
    this.adopt(this.road.onCloseRequested(() => void this.quitFlow()));
    this.adopt(this.road.listen(quitEvent, () => void this.quitFlow()));
    this.adopt(this.road.listen(filesDroppedEvent, this.dropped));
    void this.queue(this.welcome);
  }

  dispose(): void {
    if (!this.mounted) return;
    this.mounted = false;
    clearTimeout(this.diskTimer);
    for (const unlisten of this.unlistens.splice(0)) unlisten();
    const session = this.session.current;
    this.session.current = null;
    session?.destroy();
  }

  setLanguage(en: boolean): void {
    this.en = en;
  }

  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  // The record for the workbench; a new object only when the state changed.
  readonly record = (): WorkspaceRecord<S, H> => {
    if (this.made && this.madeFor === this.state) return this.made;
    this.madeFor = this.state;
    this.made = {
      ...this.state,
      host: this.host,
      session: this.session,
      treeRef: this.treeRef,
      setError: this.setError,
      toggle: this.toggle,
      setDirectory: this.setDirectory,
      queue: this.queue,
      open: this.open,
      apply: this.apply,
      select: this.select,
      mutate: this.mutate,
      dirtyCopy: this.dirtyCopy,
      refresh: this.refresh,
    };
    return this.made;
  };

  // The state changes only while the page lives: later replies are dropped.
  private set(patch: Partial<WorkspaceState>): void {
    if (!this.mounted) return;
    this.state = { ...this.state, ...patch };
    if (patch.tree) this.treeRef.current = patch.tree;
    for (const watcher of [...this.watchers]) watcher();
  }

  // A listener whose removal arrives after the page went is removed at once.
  private adopt(pending: Promise<Unlisten>): void {
    pending.then(
      (unlisten) => (this.mounted ? this.unlistens.push(unlisten) : unlisten()),
      () => undefined,
    );
  }

  readonly setError = (text: string): void => this.set({ error: text });

  readonly queue: Queue = ((operation: () => unknown, wantsResult = false) => {
    const run = this.tail.then(() => operation());
    this.tail = run.then(
      () => undefined,
      (failure: unknown) => this.set({ error: failureText(failure) }),
    );
    return wantsResult ? run : this.tail;
  }) as Queue;

  readonly setDirectory = (item: Item, expand = true): void => {
    if (!this.mounted) return;
    if (!expand) return this.set({ dir: item });
    const opened = new Set(this.state.opened);
    for (const key of keysUpToRoot(item)) opened.add(key);
    storeExpanded(opened);
    this.set({ dir: item, opened });
  };

  readonly toggle = (item: Item): void => {
    if (!this.mounted) return;
    const opened = new Set(this.state.opened);
    const key = itemKey(item);
    if (!opened.delete(key)) opened.add(key);
    storeExpanded(opened);
    this.set({ opened });
  };

  readonly select = (item: Item, isFolder: boolean): void => {
    if (isFolder) this.setDirectory(item, true);
    else void this.queue(() => this.open(item));
  };

  readonly open = async (item: Item, options: OpenOptions = {}): Promise<void> => {
    const { reuse = true, flush = true, focus = true, discard = false } = options;
    const old = this.session.current;
    if (old && reuse && sameItem(old.at, item)) {
      if (focus) old.view.focus();
      return;
    }
    if (old && flush) await old.flush();
    const document = await this.road.readDocument(item);
    const typesetting = await this.road.invoke<TypesettingReply>('read_typesetting', {
      at: item,
      revision: document.revision,
    });
    const host = this.host.current;
    if (!this.mounted || !host) return;
    const previous = this.session.current;
    if (previous && !discard && previous.isDirty) {
      await previous.flush();
      if (!this.mounted) return;
    }
    this.session.current = null;
    previous?.destroy();
    host.replaceChildren();
    let created: S | null = null;
    const mine = () => created !== null && this.session.current === created;
    const hooks: SessionHooks = {
      analysis: (value) => mine() && this.set({ analysis: value }),
      status: (text) => mine() && this.set({ status: text }),
      error: (text) => mine() && this.set({ error: text }),
    };
    try {
      created = this.road.openManuscript(host, item, document.revision, document.text, hooks, caretKey(item), typesetting);
    } catch (failure) {
      this.set({ doc: null, analysis: emptyAnalysis, status: '已保存' });
      throw failure;
    }
    this.session.current = created;
    this.set({ status: '已保存', doc: item, analysis: emptyAnalysis });
    this.setDirectory({ root: item.root, rel: parentRel(item.rel) }, false);
    created.view.contentDOM.setAttribute('aria-label', this.en ? 'Manuscript' : '小说正文');
    if (focus) created.view.focus();
  };

  readonly apply = async (result: ChangeResult | null | undefined, select = true): Promise<void> => {
    if (!result || !this.mounted) return;
    const tree = result.tree;
    this.set({ tree });
    if (select && result.selection) {
      const node = findNode(tree, result.selection);
      if (node && !node.folder) return this.open(result.selection, { flush: false });
      this.setDirectory(result.selection, true);
    }
    const doc = this.state.doc;
    if (doc && !findNode(tree, doc)) this.closeManuscript();
    const dir = this.state.dir;
    if (!findRoot(tree, dir.root) || (dir.rel !== '' && !findNode(tree, dir))) this.setDirectory(managedRootItem, true);
  };

  private closeManuscript(): void {
    const session = this.session.current;
    this.session.current = null;
    session?.destroy();
    this.set({ doc: null, analysis: emptyAnalysis, status: '已保存' });
  }

  readonly mutate: Mutate = ((change: Change, wantsResult = false) =>
    this.queue(async () => {
      const session = this.session.current;
      if (session) await session.flush();
      const frozen = session && freezesEditor(change.kind) ? session : null;
      frozen?.freeze(true);
      try {
        const result = await this.road.invoke<ChangeResult>('mutate', { op: change });
        if (!this.mounted) return result;
        const carried = change.kind === 'move' || change.kind === 'rename';
        if (carried && result.selection && (await this.reopenCarried(change.at, result.selection, result.tree))) {
          return result;
        }
        await this.apply(result, !keepsSelection(change.kind));
        return result;
      } finally {
        if (frozen && this.session.current === frozen) frozen.freeze(false);
      }
    }, wantsResult as true)) as Mutate;

  // The open manuscript was the moved or renamed item or lay inside it: its
  // caret goes to the key of its new item, which is read again from disk.
  private async reopenCarried(changed: Item, selection: Item, tree: Workspace): Promise<boolean> {
    const session = this.session.current;
    if (!session) return false;
    const moved = carriedItem(changed, selection, session.at);
    if (!moved) return false;
    this.road.storeCaret(caretKey(moved), session.view.state.selection.main.head);
    this.set({ tree });
    await this.open(moved, { flush: false });
    return true;
  }

  readonly dirtyCopy = (): Promise<void> =>
    this.queue(async () => {
      const session = this.session.current;
      if (!session) return;
      const change: Change = {
        kind: 'copyDraft',
        dir: { root: session.at.root, rel: parentRel(session.at.rel) },
        name: copyName(baseName(session.at.rel), this.en),
        text: session.view.state.doc.toString(),
      };
      session.freeze(true);
      try {
        const result = await this.road.invoke<ChangeResult>('mutate', { op: change });
        if (!this.mounted || !result.selection) return;
        this.set({ tree: result.tree });
        await this.open(result.selection, { flush: false, discard: true });
        this.set({ error: '' });
      } finally {
        if (this.session.current === session) session.freeze(false);
      }
    });

  readonly refresh = (): Promise<void> =>
    this.queue(async () => {
      const tree = await this.road.invoke<Workspace>('workspace');
      this.set({ tree });
    });

  // Saves, makes the editor read-only, saves what was typed meanwhile,
  // stores the caret and closes the window, after which the process ends.
  readonly quitFlow = (): Promise<void> =>
    this.queue(() => {
      const session = this.session.current;
      return quitFlow(
        session,
        () => this.road.invoke('window_action', { action: 'close' }),
        () => this.session.current === session,
      );
    });

  private readonly welcome = async (): Promise<void> => {
    try {
      const result = await this.road.invoke<ChangeResult>('mutate', { op: { kind: 'welcome', en: this.en } });
      if (!this.mounted) return;
      this.set({ tree: result.tree });
      this.setDirectory(managedRootItem, false);
      if (result.selection) await this.open(result.selection, { flush: false, focus: false });
    } catch (failure) {
      if (!this.mounted) return;
      this.set({ error: failureText(failure) });
      const tree = await this.road.invoke<Workspace>('workspace');
      this.set({ tree });
    } finally {
      if (this.mounted) {
        this.set({ ready: true });
        this.refreshOnDiskAndFocus();
      }
    }
  };

  private refreshOnDiskAndFocus(): void {
    this.unlistens.push(
      this.road.onWindowFocus(() => {
        if (this.road.visible()) void this.refresh();
      }),
    );
    this.adopt(
      this.road.listen(diskEvent, () => {
        clearTimeout(this.diskTimer);
        this.diskTimer = setTimeout(() => {
          this.diskTimer = undefined;
          if (this.mounted && this.road.visible()) void this.refresh();
        }, diskQuiet);
      }),
    );
  }

  // The target is fixed now; the import waits its turn in the queue.
  private readonly dropped = (payload: unknown): void => {
    const point = dropPoint(payload, this.road.pixelRatio());
    const target = dropTarget(point ? this.road.hitTestRow(point.x, point.y) : null, this.state.dir);
    void this.queue(async () => {
      await this.session.current?.flush();
      const result = await this.road.invoke<ChangeResult | null>('collect_drop', { dir: target, en: this.en });
      await this.session.current?.flush();
      await this.apply(result, true);
    });
  };
}
