// The fixtures of the test page, by the name the query gives. Each one is a
// module of its own under fixtures/, taking the query (`FixtureProps`);
// adding one is adding its module and its line here.
import { lazy, type ComponentType } from 'react';
import { FrameFixture } from './fixtures/frame';
import { ListFixture } from './fixtures/list';
import { TreeFixture } from './fixtures/tree';
import type { FixtureProps } from './fixture';

// The editor fixtures, the open manuscript, the cleanup and the workspace
// bring the editor or its parsers; they load only when the query asks for
// them.
const EditorFixture = lazy(() => import('./fixtures/editor').then((m) => ({ default: m.EditorFixture })));
const BareFixture = lazy(() => import('./fixtures/bare').then((m) => ({ default: m.BareFixture })));
const SessionFixture = lazy(() => import('./fixtures/session').then((m) => ({ default: m.SessionFixture })));
const TidyFixture = lazy(() => import('./fixtures/tidy').then((m) => ({ default: m.TidyFixture })));
const WorkspaceFixture = lazy(() => import('./fixtures/workspace').then((m) => ({ default: m.WorkspaceFixture })));

export const fixtures = {
  frame: FrameFixture,
  editor: EditorFixture,
  bare: BareFixture,
  list: ListFixture,
  session: SessionFixture,
  tidy: TidyFixture,
  tree: TreeFixture,
  workspace: WorkspaceFixture,
} satisfies Record<string, ComponentType<FixtureProps>>;

export type FixtureName = keyof typeof fixtures;

export const isFixtureName = (name: string): name is FixtureName => Object.hasOwn(fixtures, name);
