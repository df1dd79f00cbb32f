// The workbench's view state: which page, collection and view mode are in
// use, the forms and sheets that are open, and the layout derived from them
// and the preferences. Plain data; `WorkbenchModel` changes it.

import type { Item, ItemKey } from '../items';
import type { Preferences } from '../preferences';
import type { ContextMenuRecord } from './contextMenu';
import type { FormRecord } from './forms';

// The full-pane pages and the two search panes.
export type PageName = 'find' | 'search' | 'settings' | 'guide' | 'keys' | 'atlas' | 'manage' | 'split';
export type CollectionKind = 'notes' | 'tags' | 'trash';
export type ViewMode = 'edit' | 'md' | 'word';
export type AtlasMode = 'outline' | 'chapter';

// Where the paginated preview is asked to show.
export interface PreviewTarget {
  at: Item;
  from: number;
}

export interface ExportSheetRecord {
  doc: Item | null;
  dir: Item;
}

export interface ViewState {
  prefs: Preferences;
  page: PageName | null;
  collection: CollectionKind | null;
  viewMode: ViewMode;
  atlasMode: AtlasMode;
  inspector: boolean;
  listForced: boolean;
  // The filter of the folder it was typed in; emptied whenever the current
  // folder changes.
  filter: { dir: ItemKey; text: string };
  searchScope: Item;
  previewTarget: PreviewTarget | null;
  exportSheet: ExportSheetRecord | null;
  exportBusy: boolean;
  // The failure text of the last export while the sheet was open.
  exportError: string;
  form: FormRecord | null;
  contextMenu: ContextMenuRecord | null;
}

export interface Layout {
  searching: boolean;
  editorVisible: boolean;
  // The full sidebar with the tree; shown but not full, it is an icon rail.
  sidebarFull: boolean;
  sidebarShown: boolean;
  middleShown: boolean;
  detailsShown: boolean;
}

export function isNameForm(form: FormRecord | null): boolean {
  return form !== null && (form.kind === 'folder' || form.kind === 'rename');
}

export function deriveLayout(
  prefs: Pick<Preferences, 'left' | 'middle' | 'focus' | 'details'>,
  view: Pick<ViewState, 'page' | 'collection' | 'form' | 'listForced'>,
): Layout {
  const searching = view.page === 'find' || view.page === 'search';
  const sidebarFull = (prefs.left && !prefs.focus) || isNameForm(view.form);
  return {
    searching,
    editorVisible: view.collection === null && (view.page === null || searching),
    sidebarFull,
    sidebarShown: sidebarFull || !prefs.focus,
    middleShown: (prefs.middle && !prefs.focus) || searching,
    detailsShown: prefs.details && !view.listForced,
  };
}
