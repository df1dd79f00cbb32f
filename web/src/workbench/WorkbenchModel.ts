// The workbench's state and operations apart from its view: the
// preferences, which page, collection, view mode and inspector are in use,
// the forms, the context menu and the export sheet; the native menu's
// commands; the appearance sent to the native side; and the callbacks the
// workbench hands its components. It owns the workspace controller.
//
// What it promises:
// - Every navigation (opening a page or collection, selecting a row or
//   card, a new manuscript, a details action) goes through the leave guard
//   when one is installed; closing a page refocuses the editor on the next
//   frame only when nothing was navigated to meanwhile, and only in "edit".
// - A change of view mode other than to "edit" saves the open manuscript
//   first; a later change of view, a navigation that cancels it, or another
//   manuscript wins over it. Whenever the mode or the open manuscript
//   changes, the editor reads read-only in every mode but "edit".
// - Language, theme, focus mode, interface size, whether a manuscript is
//   open and whether the current root is online reach the document element
//   and, through one chain of `appearance` calls, the native side: at start
//   and on every change, one call per change, in order; failures are shown.
// - One export at a time; it saves first; a failure goes to the open export
//   sheet, else to the notice; the sheet cannot close while it runs.
// - Library work (new manuscripts, folders, imports, mounts, changes, the
//   menu's quit) goes through the controller's queue; window actions,
//   preference and page changes and the export act at once.
// - After `dispose` nothing changes and no deferred step runs.
//
// Threads: the page's script thread only.

import type { EditorState } from '@codemirror/state';
import type { OutlineNode } from '../atlas/outline';
import type { TextStyle } from '../editor/textStyles';
import { errorMessage, failureText } from '../errors';
import { baseName, itemKey, type Item } from '../items';
import { changePreferences as overlayPreferences, type Preferences } from '../preferences';
import type { CommandArgs } from '../transport';
import type { ChapterEdits } from '../typesetting/folderRenumbering';
import type { SplitMode } from '../typesetting/planParts';
import type { TidyResult } from '../typesetting/tidy';
import type { EditorHost, WorkspaceRoad } from '../workspace/road';
import { WorkspaceController, type Ref, type WorkspaceRecord } from '../workspace/WorkspaceController';
import { findRoot, type ChangeResult, type Node } from '../workspace/workspace';
import { AppearanceChain } from './appearance';
import type { BenchSession } from './benchSession';
import { runHistory, type HistoryCommand } from './editHistory';
import { contextMenuItems, type ContextAction, type ContextMenuRecord } from './contextMenu';
import {
  canConfirm,
  folderForm,
  formOutcome,
  renameForm,
  subfolderForm,
  type FormRecord,
  type Placement,
} from './forms';
import { menuCommand, type FileFormat, type MenuCommand, type WindowAction } from './menuCommands';
import { pageStyleOf } from './pageStyle';
import * as slot from './slotCallbacks';
import type { LeaveGuard, RangeReader, SearchHit } from './slots';
import {
  deriveLayout,
  type AtlasMode,
  type CollectionKind,
  type Layout,
  type PageName,
  type ViewMode,
  type ViewState,
} from './viewState';

// What the workbench reaches outside itself besides the controller's road.
export interface WorkbenchRoad {
  invoke<T>(name: string, args?: CommandArgs): Promise<T>;
  // Runs the step on the next frame; answers its cancel.
  nextFrame(step: () => void): () => void;
  // The document element's language, theme and interface size.
  setDocument(lang: 'en' | 'zh-CN', theme: 'day' | 'night', uiSize: Preferences['uiSize']): void;
  // The element with the keyboard focus, if any.
  focused(): Element | null;
  // The web view's own undo or redo of text fields.
  editCommand(command: 'undo' | 'redo'): void;
  // Focuses the open search pane's field and selects its text.
  selectSearchField(): void;
}

// The details panel's actions.
export type DetailsAction = 'history' | 'export' | 'format' | 'manage' | 'atlas' | 'chapter' | 'split';

export type PageOrCollection = PageName | CollectionKind;

const isCollection = (name: PageOrCollection): name is CollectionKind =>
  name === 'notes' || name === 'tags' || name === 'trash';

export class WorkbenchModel<S extends BenchSession, H extends EditorHost> {
  readonly controller: WorkspaceController<S, H>;
  // Installed by the atlas page while it is shown.
  readonly leaveGuard: Ref<LeaveGuard | null> = { current: null };
  // Installed by the paginated preview while it is shown.
  readonly rangeReader: Ref<RangeReader | null> = { current: null };
  // Focus returns here when the inspector closes.
  readonly typesetButton: Ref<{ focus(options?: FocusOptions): void } | null> = { current: null };

  private view: ViewState;
  private readonly watchers = new Set<() => void>();
  private navigations = 0;
  private viewTicket = 0;
  private exporting = false;
  private alive = true;
  private started = false;
  private readonly frames = new Set<() => void>();
  private readonly appearance: AppearanceChain;
  private previewed: { session: S | null; mode: ViewMode } = { session: null, mode: 'edit' };
  private unwatchController: (() => void) | null = null;

  constructor(
    controllerRoad: WorkspaceRoad<S, H>,
    private readonly road: WorkbenchRoad,
    prefs: Preferences,
  ) {
    this.controller = new WorkspaceController<S, H>(prefs.en, controllerRoad);
    this.slotContext = this.makeSlotContext();
    this.view = {
      prefs,
      page: null,
      collection: null,
      viewMode: 'edit',
      atlasMode: 'outline',
      inspector: false,
      listForced: false,
      filter: { dir: '', text: '' },
      searchScope: this.controller.record().dir,
      previewTarget: null,
      exportSheet: null,
      exportBusy: false,
      exportError: '',
      form: null,
      contextMenu: null,
    };
    this.appearance = new AppearanceChain(
      (flags) => this.road.invoke('appearance', { ...flags }),
      (text) => this.alive && this.controller.setError(text),
    );
  }

  // Starts the controller (its welcome step) and sends the appearance once.
  start(): void {
    if (this.started || !this.alive) return;
    this.started = true;
    this.unwatchController = this.controller.subscribe(() => this.sync());
    this.controller.start();
    this.sync();
  }

  dispose(): void {
    if (!this.alive) return;
    this.alive = false;
    for (const cancel of this.frames) cancel();
    this.frames.clear();
    this.unwatchController?.();
    this.controller.dispose();
  }

  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  readonly state = (): ViewState => this.view;

  workspace(): WorkspaceRecord<S, H> {
    return this.controller.record();
  }

  layout(): Layout {
    return deriveLayout(this.view.prefs, this.view);
  }

  private session(): S | null {
    return this.controller.session.current;
  }

  private set(patch: Partial<ViewState>): void {
    if (!this.alive) return;
    this.view = { ...this.view, ...patch };
    for (const watcher of [...this.watchers]) watcher();
    this.sync();
  }

  private later(step: () => void): void {
    if (!this.alive) return;
    const cancel = this.road.nextFrame(() => {
      this.frames.delete(cancel);
      if (this.alive) step();
    });
    this.frames.add(cancel);
  }

  // What follows every change of the view or the library state: the
  // filter emptied for another folder, the controller's language, the
  // editor's reading view, the appearance.
  private sync(): void {
    if (!this.alive) return;
    const record = this.controller.record();
    const dirKey = itemKey(record.dir);
    if (this.view.filter.dir !== dirKey) {
      this.set({ filter: { dir: dirKey, text: '' } });
      return;
    }
    const { prefs, viewMode } = this.view;
    this.controller.setLanguage(prefs.en);
    const session = this.session();
    if (session !== this.previewed.session || viewMode !== this.previewed.mode) {
      this.previewed = { session, mode: viewMode };
      session?.preview(viewMode !== 'edit');
    }
    const online = findRoot(record.tree, record.dir.root)?.online ?? false;
    const { en, dark, focus, uiSize } = prefs;
    if (this.appearance.update({ en, dark, focus, uiSize, doc: record.doc !== null, folder: online })) {
      this.road.setDocument(en ? 'en' : 'zh-CN', dark ? 'night' : 'day', uiSize);
      session?.view.contentDOM.setAttribute('aria-label', en ? 'Manuscript' : '小说正文');
    }
  }

  // Preferences

  readonly changePreferences = (change: Partial<Preferences>): void => {
    if (!this.alive) return;
    this.set({ prefs: overlayPreferences(this.view.prefs, change) });
  };

  readonly toggleLeft = (): void => {
    const { focus, left } = this.view.prefs;
    this.changePreferences(focus ? { focus: false, left: true } : { left: !left });
  };

  readonly toggleMiddle = (): void => {
    const { focus, middle } = this.view.prefs;
    if (this.layout().searching) this.closePage();
    else this.changePreferences(focus ? { focus: false, middle: true } : { middle: !middle });
  };

  readonly toggleFocus = (): void => this.changePreferences({ focus: !this.view.prefs.focus });

  // The middle column's switch between the list and the details.
  readonly showDetails = (details: boolean): void => {
    this.set({ listForced: false });
    this.changePreferences({ details });
  };

  // Navigation

  readonly navigate = (action: () => void): void => {
    this.navigations += 1;
    const guard = this.leaveGuard.current;
    if (guard) guard(action);
    else action();
  };

  readonly closePage = (): void => {
    const navigation = ++this.navigations;
    this.set({ page: null, collection: null });
    this.later(() => {
      const session = this.session();
      if (navigation !== this.navigations || !session) return;
      session.view.requestMeasure();
      if (this.view.viewMode === 'edit') session.view.focus();
    });
  };

  readonly openPage = (name: PageOrCollection): void => this.navigate(() => this.showPage(name));

  private showPage(name: PageOrCollection, atlasMode: AtlasMode = 'outline'): void {
    this.viewTicket += 1;
    const patch: Partial<ViewState> = { inspector: false, form: null, contextMenu: null };
    if (isCollection(name)) {
      patch.page = null;
      patch.collection = name;
    } else {
      patch.collection = null;
      if (name === 'find' || name === 'search') {
        patch.searchScope = this.workspace().dir;
        if (this.view.page === name) this.later(() => this.road.selectSearchField());
      }
      if (name === 'atlas') patch.atlasMode = atlasMode;
      patch.page = name;
    }
    this.set(patch);
  }

  readonly selectItem = (item: Item, isFolder: boolean): void =>
    this.navigate(() => {
      this.viewTicket += 1;
      this.set({ collection: null, page: null, listForced: isFolder });
      this.controller.select(item, isFolder);
      if (!isFolder) this.later(() => this.session()?.view.requestMeasure());
    });

  // The scope picker of the list view: the folder shows its list.
  readonly chooseFolder = (item: Item): void => {
    this.controller.setDirectory(item);
    this.set({ listForced: true });
  };

  readonly setFilter = (text: string): void => this.set({ filter: { dir: itemKey(this.workspace().dir), text } });

  filter(): string {
    const { filter } = this.view;
    return filter.dir === itemKey(this.workspace().dir) ? filter.text : '';
  }

  readonly setViewMode = async (mode: ViewMode): Promise<void> => {
    const ticket = ++this.viewTicket;
    const session = this.session();
    if (session) {
      if (mode !== 'edit') {
        try {
          await session.flush();
        } catch (failure) {
          if (this.alive) this.controller.setError(failureText(failure));
          return;
        }
      }
      if (ticket !== this.viewTicket || session !== this.session()) return;
    }
    this.set({ collection: null, previewTarget: null, viewMode: mode });
    if (mode === 'edit') this.later(() => ticket === this.viewTicket && this.session()?.view.focus());
  };

  private toEdit(): void {
    this.viewTicket += 1;
    if (this.view.viewMode !== 'edit') this.set({ viewMode: 'edit' });
  }

  readonly openInspector = (): void => this.set({ page: null, collection: null, inspector: true });

  readonly closeInspector = (): void => {
    this.set({ inspector: false });
    this.typesetButton.current?.focus({ preventScroll: true });
  };

  readonly toggleInspector = (): void => (this.view.inspector ? this.closeInspector() : this.openInspector());

  // Ctrl+S: the explicit save, which also lets autosave resume after a
  // failure.
  readonly saveNow = (): void => {
    void this.controller.queue(() => this.session()?.flush());
  };

  // The native menu

  readonly menu = (id: string): void => {
    const command = menuCommand(id);
    if (command) this.runMenu(command);
  };

  private runMenu(command: MenuCommand): void {
    const { prefs } = this.view;
    switch (command.kind) {
      case 'collection':
        return this.openPage(command.name);
      case 'new':
        return this.newManuscript();
      case 'folder':
        return this.openForm(folderForm(this.workspace().dir));
      case 'atlas':
        return this.openPage('atlas');
      case 'mount':
        return void this.pickFolder('mount');
      case 'import':
        return void this.importFiles(command.format);
      case 'export':
        return void this.exportText(this.workspace().doc, command.format);
      case 'exportFolder':
        return void this.exportText(this.workspace().dir, command.format);
      case 'quit':
        return void this.quit();
      case 'focus':
        return this.changePreferences({ focus: !prefs.focus });
      case 'dark':
        return this.changePreferences({ dark: command.dark });
      case 'en':
        return this.changePreferences({ en: command.en });
      case 'window':
        return void this.windowAction(command.action);
      case 'undo':
      case 'redo':
        return this.history(command.kind);
      case 'page':
        return this.openPage(command.name);
      default: {
        const unknown: never = command;
        throw new Error(`unknown menu command ${JSON.stringify(unknown)}`);
      }
    }
  }

  private history(command: HistoryCommand): void {
    const session = this.session();
    runHistory(command, {
      focused: this.road.focused(),
      editor: session?.view ?? null,
      editing: this.layout().editorVisible && this.view.viewMode === 'edit',
      editCommand: (name) => this.road.editCommand(name),
    });
  }

  private async windowAction(action: WindowAction): Promise<void> {
    try {
      await this.road.invoke('window_action', { action });
    } catch (failure) {
      if (this.alive) this.controller.setError(failureText(failure));
    }
  }

  // The menu's quit: saved and closed without freezing the editor.
  readonly quit = (): Promise<void> =>
    this.controller.queue(async () => {
      const session = this.session();
      if (session) {
        await session.flush();
        session.persistPosition();
      }
      await this.road.invoke('window_action', { action: 'close' });
    });

  // Library commands

  readonly newManuscript = (folder?: Item): void =>
    this.navigate(() => {
      const dir = folder ?? this.workspace().dir;
      this.set({ page: null, form: null, collection: null, viewMode: 'edit', listForced: false });
      this.viewTicket += 1;
      void this.controller.mutate({ kind: 'newDocument', dir, en: this.view.prefs.en });
    });

  readonly pickFolder = (action: 'mount' | 'migrate'): Promise<void> =>
    this.controller.queue(async () => {
      await this.session()?.flush();
      const result = await this.road.invoke<ChangeResult | null>('pick_folder', { action, en: this.view.prefs.en });
      await this.session()?.flush();
      await this.controller.apply(result);
      if (action === 'migrate' && result) {
        this.closePage();
        this.set({ form: null });
      }
    });

  // Into the folder current when the command was chosen, whatever is
  // queued before it.
  readonly importFiles = (format: FileFormat): Promise<void> => {
    const dir = this.workspace().dir;
    return this.controller.queue(async () => {
      await this.session()?.flush();
      const result = await this.road.invoke<ChangeResult | null>('import_files', { dir, format, en: this.view.prefs.en });
      await this.session()?.flush();
      await this.controller.apply(result);
      if (result) this.set({ page: null, collection: null });
    });
  };

  readonly exportText = async (item: Item | null, format: FileFormat): Promise<void> => {
    if (!item || this.exporting || !this.alive) return;
    this.exporting = true;
    this.set({ exportError: '', exportBusy: true });
    try {
      await this.session()?.flush();
      const { prefs } = this.view;
      const written = await this.road.invoke<boolean>('export_text', {
        at: item,
        format,
        en: prefs.en,
        layout: pageStyleOf(prefs),
      });
      if (written) this.set({ exportSheet: null });
    } catch (failure) {
      const text = failureText(failure);
      if (this.view.exportSheet) this.set({ exportError: text });
      else if (this.alive) this.controller.setError(text);
    } finally {
      this.exporting = false;
      this.set({ exportBusy: false });
    }
  };

  readonly closeExportSheet = (): void => {
    if (!this.exporting) this.set({ exportSheet: null });
  };

  // The export sheet's error in the interface language.
  exportMessage(): string {
    const { exportError, prefs } = this.view;
    return exportError === '' ? '' : errorMessage(exportError, prefs.en);
  }

  // Forms

  readonly openForm = (form: FormRecord): void => this.set({ form });

  readonly editForm = (patch: { text?: string; placement?: Placement }): void => {
    const { form } = this.view;
    if (form) this.set({ form: { ...form, ...patch } });
  };

  readonly closeForm = (): void => {
    if (this.view.form) this.set({ form: null });
  };

  readonly submitForm = (): void => {
    const { form } = this.view;
    if (!form || !canConfirm(form)) return;
    this.set({ form: null });
    const outcome = formOutcome(form);
    if (outcome.kind === 'change') {
      void this.controller.mutate(outcome.change);
      return;
    }
    void this.controller.queue(async () => {
      await this.controller.open(outcome.at, { flush: false, reuse: false, discard: true });
      this.controller.setError('');
    });
  };

  // A card's trash button: confirmed with the title, or the file name.
  readonly trashCard = (root: string, node: Node): void =>
    this.openForm({ kind: 'remove', at: { root, rel: node.rel }, text: node.title || baseName(node.rel) });

  // The failure notice's reload, offered with an open manuscript.
  readonly offerReload = (): void => {
    const doc = this.workspace().doc;
    if (doc) this.openForm({ kind: 'reload', at: doc, text: '' });
  };

  // Context menu

  readonly openContextMenu = (record: ContextMenuRecord): void => this.set({ contextMenu: record });

  readonly closeContextMenu = (): void => {
    if (this.view.contextMenu) this.set({ contextMenu: null });
  };

  contextMenuItems() {
    const menu = this.view.contextMenu;
    return menu ? contextMenuItems(menu, this.workspace().tree) : [];
  }

  readonly contextAction = (action: ContextAction): void => {
    const menu = this.view.contextMenu;
    if (!menu) return;
    this.closeContextMenu();
    const { at } = menu;
    switch (action) {
      case 'newManuscript':
        return this.newManuscript(at);
      case 'newSubfolder':
        return this.openForm(subfolderForm(at));
      case 'rename':
        return this.openForm(renameForm(at, this.workspace().tree));
      case 'remove':
        return this.openForm({ kind: 'remove', at, text: baseName(at.rel) });
      case 'unmount':
        return this.openForm({ kind: 'unmount', at, text: '' });
      default: {
        const unknown: never = action;
        throw new Error(`unknown context action ${String(unknown)}`);
      }
    }
  };

  // Callbacks of the components

  private readonly slotContext: slot.SlotContext<S>;

  private makeSlotContext(): slot.SlotContext<S> {
    return {
      controller: this.controller,
      invoke: (name, args) => this.road.invoke(name, args),
      en: () => this.view.prefs.en,
      viewMode: () => this.view.viewMode,
      dir: () => this.workspace().dir,
      doc: () => this.workspace().doc,
      update: (patch) => this.set(patch),
      toEdit: () => this.toEdit(),
      closePage: () => this.closePage(),
      later: (step) => this.later(step),
      rangeReader: this.rangeReader,
    };
  }

  readonly mark = (term: string): void => slot.mark(this.slotContext, term);
  readonly flush = (): Promise<void> => slot.flush(this.slotContext);
  readonly searchJump = (hit: SearchHit, term: string): Promise<boolean> => slot.searchJump(this.slotContext, hit, term);
  readonly detailsJump = (offset: number): void => slot.detailsJump(this.slotContext, offset);
  readonly atlasJump = (entry: OutlineNode): Promise<void> => slot.atlasJump(this.slotContext, entry);
  readonly previewEdit = (offset: number): void => slot.previewEdit(this.slotContext, offset);
  readonly splitApply = (mode: SplitMode): void => slot.splitApply(this.slotContext, mode);
  readonly folderMembers = (): Item[] => slot.folderMembers(this.slotContext);
  readonly folderApply = (session: S, state: EditorState, chapters: ChapterEdits[]): Promise<void> =>
    slot.folderApply(this.slotContext, session, state, chapters);
  readonly previewApply = (session: S, state: EditorState, result: TidyResult): boolean =>
    slot.previewApply(this.slotContext, session, state, result);
  readonly textStyleApply = (style: TextStyle): void => slot.textStyleApply(this.slotContext, style);

  readonly detailsAction = (name: DetailsAction): void =>
    this.navigate(() => {
      if (name === 'export') {
        const { doc, dir } = this.workspace();
        this.set({ exportError: '', exportSheet: { doc, dir } });
        return;
      }
      this.set({ collection: null });
      switch (name) {
        case 'atlas':
          return this.showPage('atlas', 'outline');
        case 'chapter':
          return this.showPage('atlas', 'chapter');
        case 'format':
          return this.openInspector();
        case 'history':
          return;
        case 'manage':
        case 'split':
          return this.showPage(name);
        default: {
          const unknown: never = name;
          throw new Error(`unknown details action ${String(unknown)}`);
        }
      }
    });
}
