// The naming forms and confirmations: how they start and what a confirmed
// form becomes.
import { describe, expect, it } from 'vitest';
import { canConfirm, folderForm, formOutcome, renameForm, type FormRecord } from '../../src/workbench/forms';
import { makeTree } from '../workspace/fakeRoad';

const tree = makeTree(['managed', 'book/', 'book/one.md'], ['peer1']);

describe('opening a form', () => {
  it('preselects the place beside the library only on the managed root itself', () => {
    expect(folderForm({ root: 'managed', rel: '' }).placement).toBe('peer');
    expect(folderForm({ root: 'managed', rel: 'book' }).placement).toBe('inside');
    expect(folderForm({ root: 'peer1', rel: '' }).placement).toBe('inside');
  });

  it('starts a rename with the file, folder or root folder name', () => {
    expect(renameForm({ root: 'managed', rel: 'book/one.md' }, tree).text).toBe('one.md');
    expect(renameForm({ root: 'managed', rel: 'book' }, tree).text).toBe('book');
    expect(renameForm({ root: 'peer1', rel: '' }, tree).text).toBe('peer1');
  });
});

describe('confirming', () => {
  const at = { root: 'managed', rel: 'book' };
  it.each<{ name: string; form: FormRecord; ok: boolean }>([
    { name: 'a name', form: { kind: 'folder', at, text: 'x' }, ok: true },
    { name: 'only blanks', form: { kind: 'folder', at, text: ' \u3000\t' }, ok: false },
    { name: 'an empty rename', form: { kind: 'rename', at, text: '' }, ok: false },
    { name: 'a confirmation without text', form: { kind: 'unmount', at, text: '' }, ok: true },
  ])('$name: $ok', ({ form, ok }) => {
    expect(canConfirm(form)).toBe(ok);
  });

  it.each<{ name: string; form: FormRecord; outcome: ReturnType<typeof formOutcome> }>([
    {
      name: 'a folder inside, the name untrimmed',
      form: { kind: 'folder', at, text: ' 第二卷 ', placement: 'inside' },
      outcome: { kind: 'change', change: { kind: 'newFolder', dir: at, name: ' 第二卷 ' } },
    },
    {
      name: 'a subfolder without placement',
      form: { kind: 'folder', at, text: 'x' },
      outcome: { kind: 'change', change: { kind: 'newFolder', dir: at, name: 'x' } },
    },
    {
      name: 'a peer root',
      form: { kind: 'folder', at: { root: 'managed', rel: '' }, text: '第二部', placement: 'peer' },
      outcome: { kind: 'change', change: { kind: 'newPeer', name: '第二部' } },
    },
    {
      name: 'a rename',
      form: { kind: 'rename', at: { root: 'managed', rel: 'book/one.md' }, text: 'two.md' },
      outcome: { kind: 'change', change: { kind: 'rename', at: { root: 'managed', rel: 'book/one.md' }, name: 'two.md' } },
    },
    {
      name: 'a root rename',
      form: { kind: 'rename', at: { root: 'peer1', rel: '' }, text: 'p2' },
      outcome: { kind: 'change', change: { kind: 'renamePeer', root: 'peer1', name: 'p2' } },
    },
    {
      name: 'a move to trash',
      form: { kind: 'remove', at, text: 'book' },
      outcome: { kind: 'change', change: { kind: 'trash', at } },
    },
    {
      name: 'an unmount',
      form: { kind: 'unmount', at: { root: 'peer1', rel: '' }, text: '' },
      outcome: { kind: 'change', change: { kind: 'unmount', root: 'peer1' } },
    },
    { name: 'a reload', form: { kind: 'reload', at, text: '' }, outcome: { kind: 'reload', at } },
  ])('$name', ({ form, outcome }) => {
    expect(formOutcome(form)).toEqual(outcome);
  });
});
