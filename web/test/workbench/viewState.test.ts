// The workbench's layout from the preferences and the view: which columns
// show, the icon rail, the editor's visibility and the details.
import { describe, expect, it } from 'vitest';
import type { FormRecord } from '../../src/workbench/forms';
import { deriveLayout, type PageName, type CollectionKind } from '../../src/workbench/viewState';

const managed = { root: 'managed', rel: '' };
const forms: Record<string, FormRecord | null> = {
  none: null,
  folder: { kind: 'folder', at: managed, text: '' },
  rename: { kind: 'rename', at: { root: 'managed', rel: 'a.md' }, text: 'a.md' },
  remove: { kind: 'remove', at: { root: 'managed', rel: 'a.md' }, text: 'a' },
};

interface Case {
  name: string;
  prefs: { left?: boolean; middle?: boolean; focus?: boolean; details?: boolean };
  page?: PageName | null;
  collection?: CollectionKind | null;
  form?: keyof typeof forms;
  listForced?: boolean;
  expected: Partial<ReturnType<typeof deriveLayout>>;
}

const cases: Case[] = [
  {
    name: 'defaults: every column, the editor, the details',
    prefs: {},
    expected: { sidebarFull: true, sidebarShown: true, middleShown: true, editorVisible: true, detailsShown: true, searching: false },
  },
  {
    name: 'focus mode hides both side columns',
    prefs: { focus: true },
    expected: { sidebarFull: false, sidebarShown: false, middleShown: false, editorVisible: true },
  },
  {
    name: 'focus mode with the new-folder form brings the full sidebar back',
    prefs: { focus: true },
    form: 'folder',
    expected: { sidebarFull: true, sidebarShown: true, middleShown: false },
  },
  { name: 'a rename form does too', prefs: { focus: true, left: false }, form: 'rename', expected: { sidebarFull: true } },
  { name: 'a sheet does not', prefs: { focus: true }, form: 'remove', expected: { sidebarShown: false } },
  {
    name: 'focus mode while searching brings the middle column back, the editor stays',
    prefs: { focus: true },
    page: 'search',
    expected: { middleShown: true, searching: true, editorVisible: true, sidebarShown: false },
  },
  { name: 'the find pane searches too', prefs: { middle: false }, page: 'find', expected: { middleShown: true, searching: true } },
  {
    name: 'sidebar off outside focus mode: the icon rail',
    prefs: { left: false },
    expected: { sidebarFull: false, sidebarShown: true },
  },
  { name: 'middle off', prefs: { middle: false }, expected: { middleShown: false } },
  { name: 'a full-pane page hides the editor', prefs: {}, page: 'settings', expected: { editorVisible: false } },
  { name: 'a collection hides the editor', prefs: {}, collection: 'trash', expected: { editorVisible: false } },
  { name: 'a folder chosen forces the list', prefs: {}, listForced: true, expected: { detailsShown: false } },
  { name: 'details off', prefs: { details: false }, expected: { detailsShown: false } },
];

describe('deriveLayout', () => {
  it.each(cases)('$name', ({ prefs, page = null, collection = null, form = 'none', listForced = false, expected }) => {
    const layout = deriveLayout(
      { left: true, middle: true, focus: false, details: true, ...prefs },
      { page, collection, form: forms[form] ?? null, listForced },
    );
    expect(layout).toMatchObject(expected);
  });
});
