// The pages and panes other parts of the page build, as the workbench gives
// them: one properties type per slot, which each component takes whole.

import type { Item } from '../items';
import type { OutlineNode } from '../atlas/outline';
import type { TextStyle } from '../editor/textStyles';
import type { Preferences } from '../preferences';
import type { Analysis } from '../session/analysis';
import type { ManuscriptSession } from '../session/ManuscriptSession';
import type { ChapterEdits } from '../typesetting/folderRenumbering';
import type { SplitMode } from '../typesetting/planParts';
import type { TidyResult } from '../typesetting/tidy';
import type { Change } from '../workspace/change';
import type { Ref } from '../workspace/WorkspaceController';
import type { ChangeResult, Workspace } from '../workspace/workspace';
import type { EditorState } from '@codemirror/state';
import type { PageStyle } from './pageStyle';
import type { AtlasMode, CollectionKind, PreviewTarget } from './viewState';

// A hit of the library search as `find_in_library` answers it.
export interface SearchHit {
  item: Item;
  // The UTF-16 offset of the match in the manuscript's text.
  at: number;
  excerpt: string;
}

export interface SearchPaneProps {
  scope: 'find' | 'search';
  en: boolean;
  large: boolean;
  // The search scope's root: "文稿箱" / "Library" for the managed root, else
  // its folder's name.
  rootTitle: string;
  folder: Item;
  doc: Item | null;
  close(): void;
  // Highlights the term in the open manuscript; the empty text clears it.
  mark(term: string): void;
  // Saves the open manuscript, if any.
  flush(): Promise<void>;
  // Opens the hit's manuscript; answers whether the term still stands there.
  jump(hit: SearchHit, term: string): Promise<boolean>;
}

export interface SettingsPageProps {
  prefs: Preferences;
  change(change: Partial<Preferences>): void;
  // The managed root's folder, or empty.
  path: string;
  close(): void;
  typeset(): void;
  migrate(): void;
}

export interface GuidePageProps {
  kind: 'guide' | 'keys';
  en: boolean;
  close(): void;
}

// The atlas page's guard: it runs a navigation now or when the page allows.
export type LeaveGuard = (navigation: () => void) => void;

export interface AtlasPageProps {
  contextHost: HTMLElement | null;
  leaveGuard: Ref<LeaveGuard | null>;
  init: AtlasMode;
  initialScope: Item;
  doc: Item | null;
  caret: number;
  workspace: Workspace;
  en: boolean;
  close(): void;
  flush(): Promise<void>;
  // Goes to the node's text; rejects with the message to show.
  jump(entry: OutlineNode): Promise<void>;
}

export interface ManageChaptersPageProps {
  tree: Workspace;
  initial: Item;
  en: boolean;
  close(): void;
  move(change: Change): Promise<void>;
}

export interface SplitPreviewPageProps {
  en: boolean;
  analysis: Analysis;
  close(): void;
  apply(mode: SplitMode): void;
}

export interface CollectionPageProps {
  contextHost: HTMLElement | null;
  kind: CollectionKind;
  root: string;
  title: string;
  // The open manuscript when it lies in this root.
  at: Item | null;
  en: boolean;
  // Rejects with the failure text.
  change(change: Change): Promise<ChangeResult>;
  open(item: Item): void;
  close(): void;
}

// The chapter renumbering of the open manuscript's folder.
export interface FolderTidy {
  // The manuscripts to renumber, in tree order.
  members(): Item[];
  apply(session: ManuscriptSession, state: EditorState, chapters: ChapterEdits[]): Promise<void>;
}

export interface TypesettingPanelProps {
  prefs: Preferences;
  session: ManuscriptSession | null;
  change(change: Partial<Preferences>): void;
  close(): void;
  editingText: boolean;
  enabled: boolean;
  folderTidy: FolderTidy;
  // Applies a previewed cleanup of one manuscript; false when it is stale.
  applyTidy(session: ManuscriptSession, state: EditorState, result: TidyResult): boolean;
  apply(style: TextStyle): void;
}

// What the paginated preview reports as chosen: a range of the manuscript.
export type RangeReader = () => { anchor: number; head: number } | null;

export interface WordPreviewProps {
  session: ManuscriptSession;
  target: PreviewTarget | null;
  rangeReader: Ref<RangeReader | null>;
  style: PageStyle;
  editAt(offset: number): void;
  en: boolean;
}
