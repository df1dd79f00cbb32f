// The fixtures of the test page, by the name the query gives. Each one is a
// module of its own under fixtures/, taking the query (`FixtureProps`);
// adding one is adding its module and its line here.
import type { ComponentType } from 'react';
import { BareFixture } from './fixtures/bare';
import { EditorFixture } from './fixtures/editor';
import { FrameFixture } from './fixtures/frame';
import { ListFixture } from './fixtures/list';
import { SessionFixture } from './fixtures/session';
import { TreeFixture } from './fixtures/tree';
import { WorkspaceFixture } from './fixtures/workspace';
import type { FixtureProps } from './fixture';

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
