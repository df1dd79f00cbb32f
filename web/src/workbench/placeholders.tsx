// Stand-ins for the pages other parts of the page build, until each
// arrives: each takes its slot's properties (slots.ts) and shows nothing
// but, for a full-pane page, its title and the way back. The workbench
// imports each slot's component from here; the real one replaces the
// import.
import { WorkspacePage } from '../components/WorkspacePage';
import type {
  AtlasPageProps,
  CollectionPageProps,
  ManageChaptersPageProps,
  SplitPreviewPageProps,
  TypesettingPanelProps,
  WordPreviewProps,
} from './slots';

function EmptyPage({ title, en, close }: { title: readonly [string, string]; en: boolean; close: () => void }) {
  return <WorkspacePage title={en ? title[1] : title[0]} en={en} close={close} />;
}

export function AtlasPage({ en, close }: AtlasPageProps) {
  return <EmptyPage title={['全书大纲', 'Book outline']} en={en} close={close} />;
}

export function ManageChaptersPage({ en, close }: ManageChaptersPageProps) {
  return <EmptyPage title={['卷章管理', 'Manage chapters']} en={en} close={close} />;
}

export function SplitPreviewPage({ en, close }: SplitPreviewPageProps) {
  return <EmptyPage title={['预览拆章', 'Preview Chapter Split']} en={en} close={close} />;
}

export function CollectionPage(_: CollectionPageProps) {
  return null;
}

export function TypesettingPanel(_: TypesettingPanelProps) {
  return null;
}

export function WordPreview(_: WordPreviewProps) {
  return null;
}
