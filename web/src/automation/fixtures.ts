// The fixtures of the test page, by the name the query gives. Each one is a
// module of its own under fixtures/, taking the query (`FixtureProps`);
// adding one is adding its module and its line here.
import { lazy, type ComponentType } from 'react';
import { FrameFixture } from './fixtures/frame';
import { ListFixture } from './fixtures/list';
import { SessionFixture } from './fixtures/session';
import { TreeFixture } from './fixtures/tree';
import { WorkspaceFixture } from './fixtures/workspace';
import type { FixtureProps } from './fixture';

// The editor fixtures bring the editor and its parsers; they load only when
// the query asks for them.
const EditorFixture = lazy(() => import('./fixtures/editor').then((m) => ({ default: m.EditorFixture })));
const BareFixture = lazy(() => import('./fixtures/bare').then((m) => ({ default: m.BareFixture })));

export const fixtures = {
  frame: FrameFixture,
  editor: EditorFixture,
  bare: BareFixture,
  list: ListFixture,
  session: SessionFixture,
  tree: TreeFixture,
  workspace: WorkspaceFixture,
} satisfies Record<string, ComponentType<FixtureProps>>;

export type FixtureName = keyof typeof fixtures;

export const isFixtureName = (name: string): name is FixtureName => Object.hasOwn(fixtures, name);
