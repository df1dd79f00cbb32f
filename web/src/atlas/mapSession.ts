// One mind map's stored rearrangement while the map is shown: its loading,
// the edits the writer commits to it, and the save chain that writes them
// to the root's folder, one save at a time, each naming the revision the
// previous one answered. However many edits happen during a save, the next
// save sends only the newest overlay (records are compared by identity).
//
// The page is kept from leaving (`blocked`) while a save runs, while a save
// has failed and its overlay is still unsaved, and while a title edit is
// pending. Discarding always drops the local overlay and unblocks, even
// when the reload that follows fails: the map then stays unloaded with the
// failure, as after a failed first load, and the writer can still leave.
//
// The chain outlives the view: once detached, only the display updates
// stop, so an edit made before leaving is still written.

import { failureText } from '../errors';
import type { Item } from '../items';
import type { ExportFormat } from './drawExport';
import type { OutlineNode } from './outline';
import { emptyOverlay, type MapOverlay } from './overlay';
import { runExport } from './runExport';

export interface MapRoad {
  invoke<T>(name: string, args: Record<string, unknown>): Promise<T>;
  // Whether the page must keep the writer from leaving.
  blocked(blocked: boolean): void;
  // One export's text, made off the page's thread.
  draw?: (root: OutlineNode, format: ExportFormat, en: boolean, signal: AbortSignal) => Promise<string>;
}

// What the view draws of the stored map.
export interface MapShown {
  readonly overlay: MapOverlay;
  readonly loaded: boolean;
  readonly error: string;
  readonly saving: boolean;
  readonly unsaved: boolean;
  readonly exporting: boolean;
  readonly exported: boolean;
}

// A title edit not yet committed: the node, the field's text and the label
// the node showed when the edit began.
export interface PendingLabel {
  readonly id: string;
  readonly text: string;
  readonly shown: string;
}

// What committing a title edit asks of the field: to show the node's old
// label again, when the text was blank or unchanged.
export interface LabelOutcome {
  readonly id: string;
  readonly restore: string | null;
}

interface Stored {
  revision: string | null;
  changes: Partial<MapOverlay> | null;
}

// The core leaves out nothing, but a map file written by hand may.
function overlayOf(changes: Partial<MapOverlay> | null | undefined): MapOverlay {
  return {
    labels: changes?.labels ?? {},
    parents: changes?.parents ?? {},
    order: changes?.order ?? {},
    added: changes?.added ?? {},
    hidden: changes?.hidden ?? [],
  };
}

export class MapSession {
  private shown: MapShown = {
    overlay: emptyOverlay,
    loaded: false,
    error: '',
    saving: false,
    unsaved: false,
    exporting: false,
    exported: false,
  };
  private listeners = new Set<() => void>();
  private revision: string | null = null;
  private wanted: MapOverlay = emptyOverlay;
  private saved: MapOverlay = emptyOverlay;
  private running = false;
  private pending: PendingLabel | null = null;
  // Raised by a discard, so that an older load's answer is dropped.
  private loads = 0;

  constructor(
    readonly scope: Item,
    readonly key: string,
    private readonly road: MapRoad,
  ) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): MapShown => this.shown;

  // The overlay edits start from: the newest one, saved or not.
  get overlay(): MapOverlay {
    return this.wanted;
  }

  get labelPending(): PendingLabel | null {
    return this.pending;
  }

  private show(patch: Partial<MapShown>): void {
    this.shown = { ...this.shown, ...patch, unsaved: this.wanted !== this.saved };
    for (const listener of [...this.listeners]) listener();
  }

  private args(extra: Record<string, unknown> = {}): Record<string, unknown> {
    return { at: this.scope, key: this.key, ...extra };
  }

  async load(): Promise<void> {
    const ticket = ++this.loads;
    try {
      const stored = await this.road.invoke<Stored>('load_diagram', this.args());
      if (ticket !== this.loads) return;
      const overlay = overlayOf(stored.changes);
      this.revision = stored.revision ?? null;
      this.wanted = overlay;
      this.saved = overlay;
      this.show({ overlay, loaded: true, error: '' });
    } catch (failure) {
      if (ticket !== this.loads) return;
      this.show({ error: failureText(failure) });
    }
  }

  // Ignored before loading and when nothing changed; else the overlay is
  // shown at once and saved. Answers whether it was taken.
  commit(overlay: MapOverlay): boolean {
    if (!this.shown.loaded || overlay === this.wanted) return false;
    this.wanted = overlay;
    this.show({ overlay, exported: false });
    void this.saveChain();
    return true;
  }

  // Runs until the saved overlay is the wanted one or a save fails; a call
  // while it runs returns at once and the running loop takes the newer
  // overlay. A failure leaves the overlay unsaved and the page blocked.
  async saveChain(): Promise<void> {
    if (this.running) return;
    this.running = true;
    this.show({ saving: true });
    this.road.blocked(true);
    try {
      while (this.saved !== this.wanted) {
        const changes = this.wanted;
        const revision = await this.road.invoke<string>('save_diagram', this.args({ revision: this.revision, changes }));
        this.revision = revision;
        this.saved = changes;
      }
      this.show({ error: '' });
      this.road.blocked(this.pending !== null);
    } catch (failure) {
      this.show({ error: failureText(failure) });
    } finally {
      this.running = false;
      this.show({ saving: false });
    }
  }

  // Drops every local change (a pending title edit too), unblocks the page
  // and loads the stored map again. Not while a save runs: its answer
  // would land after the reload.
  async discard(): Promise<void> {
    if (this.running) return;
    this.pending = null;
    this.loads += 1;
    this.wanted = emptyOverlay;
    this.saved = emptyOverlay;
    this.show({ overlay: emptyOverlay, loaded: false, error: '', exported: false });
    this.road.blocked(false);
    await this.load();
  }

  // A change of the title field: kept as the pending edit; the page stays
  // blocked until it is committed.
  editLabel(id: string, text: string, shown: string): void {
    this.pending = { id, text, shown: this.pending?.id === id ? this.pending.shown : shown };
    if (this.shown.exported) this.show({ exported: false });
    this.road.blocked(true);
  }

  // Commits the pending title edit: a trimmed text that is not blank and
  // differs from the label shown when the edit began renames the node;
  // anything else gives the old label back to the field.
  commitLabel(): LabelOutcome | null {
    const edit = this.pending;
    if (!edit) return null;
    this.pending = null;
    const text = edit.text.trim();
    if (text !== '' && text !== edit.shown && this.shown.loaded) {
      // The save chain this starts (or the one running) unblocks when done.
      this.commit({ ...this.wanted, labels: { ...this.wanted.labels, [edit.id]: text } });
      return { id: edit.id, restore: null };
    }
    this.road.blocked(this.running || this.wanted !== this.saved);
    return { id: edit.id, restore: edit.shown };
  }

  // Makes the file's text in a worker of its own and has the core write
  // it where the writer chooses; `exported` tells whether a file was
  // written (false when the dialog was cancelled).
  async exportMap(root: OutlineNode, format: ExportFormat, en: boolean, signal: AbortSignal): Promise<void> {
    if (this.shown.exporting) return;
    this.show({ exporting: true, exported: false });
    try {
      const draw = this.road.draw ?? runExport;
      const content = await draw(root, format, en, signal);
      if (signal.aborted) return;
      const written = await this.road.invoke<boolean>('export_diagram', { name: root.label, format, content, en });
      this.show({ exported: written === true });
    } catch (failure) {
      this.show({ error: failureText(failure) });
    } finally {
      this.show({ exporting: false });
    }
  }
}
