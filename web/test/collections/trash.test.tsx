// The Trash page: rows, restore, both purge confirmations against the
// revision the writer saw, the context list's entries, and the preview's
// pages.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeLayout } from '../components/fakeLayout';
import { FakeRoot } from './fakeRoot';
import { settle, showPage } from './showPage';

vi.mock('../../src/transport', () => ({ invokeCommand: vi.fn() }));

let fake: FakeRoot;
beforeEach(() => {
  installFakeLayout();
  Element.prototype.scrollIntoView = vi.fn();
  fake = new FakeRoot();
  fake.trash = { 'c.md': 'part/c.md', 'a.md': 'a.md', notes: 'part/notes' };
  fake.entries = { 'c.md': { text: 'chapter c' }, 'a.md': { text: '' }, notes: { children: ['z.md', 'b.md', 'a.md'] } };
});
afterEach(() => {
  vi.restoreAllMocks();
});

const page = () => document.querySelector<HTMLElement>('.collection-page')!;
const row = (key: string) => page().querySelector<HTMLElement>(`[data-trash-key="${key}"]`)!;
const rowKeys = () => [...page().querySelectorAll<HTMLElement>('[data-trash-key]')].map((r) => r.dataset['trashKey']);
const nextFrame = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));

describe('rows', () => {
  it('follow the trash object, with the name in bold above the whole path', async () => {
    await showPage(fake, { kind: 'trash' });
    expect(rowKeys()).toEqual(['c.md', 'a.md', 'notes']);
    const entry = within(row('c.md')).getByRole('button', { name: /c\.md/ });
    expect([entry.querySelector('strong')?.textContent, entry.querySelector('small')?.textContent]).toEqual(['c.md', 'part/c.md']);
  });

  it('restores an entry and reloads', async () => {
    await showPage(fake, { kind: 'trash' });
    fireEvent.click(within(row('a.md')).getByRole('button', { name: 'Restore' }));
    await settle();
    expect(fake.changes).toEqual([{ kind: 'restore', root: 'r1', key: 'a.md' }]);
    expect(rowKeys()).toEqual(['c.md', 'notes']);
  });

  it('expands and collapses a row, and forgets the expanded key once the entry is gone', async () => {
    await showPage(fake, { kind: 'trash' });
    const entry = () => row('c.md').querySelector<HTMLElement>('.trash-entry')!;
    fireEvent.click(entry());
    await settle();
    expect(entry().getAttribute('aria-expanded')).toBe('true');
    expect(within(row('c.md')).getByText('chapter c').tagName).toBe('PRE');
    fireEvent.click(entry());
    expect(entry().getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(entry());
    fireEvent.click(within(row('c.md')).getByRole('button', { name: 'Restore' }));
    await settle();
    fake.trash['c.md'] = 'part/c.md';
    fireEvent.click(within(row('a.md')).getByRole('button', { name: 'Restore' }));
    await settle();
    expect(entry().getAttribute('aria-expanded')).toBe('false');
  });

  it('says when the trash is empty and leaves Empty Trash disabled', async () => {
    fake.trash = {};
    const { host } = await showPage(fake, { kind: 'trash', en: false });
    expect(within(page()).getByText('废纸篓为空。')).toBeTruthy();
    expect(host.textContent).toBe('废纸篓为空。');
    expect(screen.getByRole('button', { name: '清空废纸篓' })).toHaveProperty('disabled', true);
  });
});

describe('purging', () => {
  const questions = [
    { en: false, all: true, question: '清空「Novel」的 3 项？', confirm: '确认清空' },
    { en: true, all: true, question: 'Permanently delete 3 items from Novel?', confirm: 'Confirm empty' },
    { en: false, all: false, question: '彻底删除「part/c.md」？', confirm: '确认删除' },
    { en: true, all: false, question: 'Permanently delete “part/c.md”?', confirm: 'Confirm delete' },
  ];
  it.each(questions)('asks "$question" and sends the keys with the revision seen', async ({ en, all, question, confirm }) => {
    await showPage(fake, { kind: 'trash', en });
    if (all) fireEvent.click(screen.getByRole('button', { name: en ? 'Empty Trash' : '清空废纸篓' }));
    else fireEvent.click(within(row('c.md')).getByRole('button', { name: en ? 'Delete permanently' : '彻底删除' }));
    const group = screen.getByRole('group', { name: en ? 'Confirm permanent deletion' : '确认永久删除' });
    expect([...group.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      question,
      en ? 'These items cannot be restored from Trash afterwards.' : '确认后将无法通过废纸篓还原。',
    ]);
    for (const button of [...page().querySelectorAll<HTMLButtonElement>('[data-trash-key] button:not(.trash-entry)')]) {
      expect(button.disabled).toBe(true);
    }
    fireEvent.click(within(group).getByRole('button', { name: confirm }));
    await settle();
    expect(fake.changes).toEqual([
      { kind: 'purgeTrash', root: 'r1', keys: all ? ['c.md', 'a.md', 'notes'] : ['c.md'], revision: 'rev-0' },
    ]);
    expect(screen.queryByRole('group')).toBeNull();
    expect(rowKeys()).toEqual(all ? [] : ['a.md', 'notes']);
  });

  it('closes the confirmation on Cancel without a request', async () => {
    await showPage(fake, { kind: 'trash' });
    fireEvent.click(screen.getByRole('button', { name: 'Empty Trash' }));
    expect(screen.getByRole('button', { name: 'Empty Trash' })).toHaveProperty('disabled', true);
    fireEvent.click(within(screen.getByRole('group')).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('group')).toBeNull();
    expect(fake.changes).toEqual([]);
  });

  it('fails against a trash that changed after it was asked, deletes nothing and lists the new entry', async () => {
    await showPage(fake, { kind: 'trash' });
    fireEvent.click(screen.getByRole('button', { name: 'Empty Trash' }));
    fake.trash['late.md'] = 'late.md';
    fake.bump();
    fireEvent.click(screen.getByRole('button', { name: 'Confirm empty' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Trash changed. Review the updated list and try again.');
    expect(screen.queryByRole('group')).toBeNull();
    expect(rowKeys()).toEqual(['c.md', 'a.md', 'notes', 'late.md']);
  });

  it.each([null, ''])('cannot be asked while the manifest revision is %j', async (revision) => {
    fake.revision = revision;
    const { host } = await showPage(fake, { kind: 'trash' });
    fireEvent.click(screen.getByRole('button', { name: 'Empty Trash' }));
    fireEvent.click(within(row('a.md')).getByRole('button', { name: 'Delete permanently' }));
    fireEvent.click(within(host).getByRole('button', { name: 'Delete permanently · a.md' }));
    expect(screen.queryByRole('group')).toBeNull();
  });
});

describe('the context list', () => {
  it('expands an entry without ever collapsing it, and focuses its row on the next frame', async () => {
    const { host } = await showPage(fake, { kind: 'trash' });
    const choice = () => host.querySelector<HTMLButtonElement>('[data-entry="c.md"]')!;
    expect(choice().title).toBe('part/c.md');
    fireEvent.click(choice());
    fireEvent.click(choice());
    await nextFrame();
    const entry = row('c.md').querySelector('.trash-entry');
    expect(entry?.getAttribute('aria-expanded')).toBe('true');
    expect(choice().getAttribute('aria-pressed')).toBe('true');
    expect(document.activeElement).toBe(entry);
  });

  it("asks to purge an entry and focuses the confirmation's Cancel; the list is disabled meanwhile", async () => {
    const { host } = await showPage(fake, { kind: 'trash' });
    fireEvent.click(within(host).getByRole('button', { name: 'Delete permanently · notes' }));
    await nextFrame();
    const group = screen.getByRole('group');
    expect(group.querySelector('p')?.textContent).toBe('Permanently delete “part/notes”?');
    expect(document.activeElement).toBe(within(group).getByRole('button', { name: 'Cancel' }));
    expect([...host.querySelectorAll('button')].every((button) => button.disabled)).toBe(true);
  });
});

describe('the preview', () => {
  async function expand(key: string) {
    fireEvent.click(row(key).querySelector('.trash-entry')!);
    await settle();
    return row(key).querySelector<HTMLElement>('.trash-preview')!;
  }

  it('pages a 40 KiB manuscript forwards to page 3 and back, Previous disabled on page 1', async () => {
    fake.entries['c.md'] = { text: 'a'.repeat(16384) + 'b'.repeat(16384) + 'c'.repeat(8192) };
    await showPage(fake, { kind: 'trash' });
    const preview = await expand('c.md');
    const shown = () => ({
      first: preview.querySelector('pre')?.textContent?.[0],
      length: preview.querySelector('pre')?.textContent?.length,
      page: preview.querySelector('.trash-pages span')?.textContent,
      previous: within(preview).getByRole<HTMLButtonElement>('button', { name: 'Previous page' }).disabled,
      next: within(preview).getByRole<HTMLButtonElement>('button', { name: 'Next page' }).disabled,
    });
    expect(shown()).toEqual({ first: 'a', length: 16384, page: '1', previous: true, next: false });
    fireEvent.click(within(preview).getByRole('button', { name: 'Next page' }));
    await settle();
    expect(shown()).toEqual({ first: 'b', length: 16384, page: '2', previous: false, next: false });
    fireEvent.click(within(preview).getByRole('button', { name: 'Next page' }));
    await settle();
    expect(shown()).toEqual({ first: 'c', length: 8192, page: '3', previous: false, next: true });
    fireEvent.click(within(preview).getByRole('button', { name: 'Previous page' }));
    await settle();
    fireEvent.click(within(preview).getByRole('button', { name: 'Previous page' }));
    await settle();
    expect(shown()).toEqual({ first: 'a', length: 16384, page: '1', previous: true, next: false });
    expect(fake.named('trash_preview').map((call) => call.args['offset'])).toEqual([0, 16384, 32768, 16384, 0]);
  });

  const views = [
    { name: 'a folder lists its sorted children without paging', key: 'notes', entry: { children: ['z.md', 'b.md', 'a.md'] }, caption: 'Folder contents', text: 'a.md\nb.md\nz.md' },
    { name: 'an empty folder says so', key: 'notes', entry: { children: [] }, caption: 'Folder contents', text: 'Empty folder' },
    { name: 'an empty manuscript says so', key: 'a.md', entry: { text: '' }, caption: 'Read-only preview', text: 'Empty manuscript' },
    { name: 'markup and control characters show as text', key: 'c.md', entry: { text: '<b>bold</b>\u0007' }, caption: 'Read-only preview', text: '<b>bold</b>\u0007' },
  ];
  it.each(views)('$name', async ({ key, entry, caption, text }) => {
    fake.entries[key] = entry;
    await showPage(fake, { kind: 'trash' });
    const preview = await expand(key);
    expect(preview.getAttribute('aria-label')).toBe('Read-only preview');
    expect(preview.querySelector('small')?.textContent).toBe(caption);
    expect(preview.querySelector('pre, p')?.textContent).toBe(text);
    expect(preview.querySelector('b')).toBeNull();
    expect(within(preview).queryByRole('button', { name: 'Next page' })).toBeNull();
  });

  it('shows a fixed line, not the failure text, when the entry cannot be read', async () => {
    delete fake.entries['c.md'];
    await showPage(fake, { kind: 'trash', en: false });
    const preview = await expand('c.md');
    expect(within(preview).getByRole('alert').textContent).toBe('无法读取此项目。');
  });

  it('drops a reply that arrives after a newer request', async () => {
    fake.entries['c.md'] = { text: 'x'.repeat(20000) };
    await showPage(fake, { kind: 'trash' });
    const preview = await expand('c.md');
    const open = fake.hold('trash_preview');
    fireEvent.click(within(preview).getByRole('button', { name: 'Next page' }));
    await settle();
    fireEvent.click(within(preview).getByRole('button', { name: 'Previous page' }));
    await settle();
    open();
    await settle();
    expect(preview.querySelector('pre')?.textContent?.length).toBe(16384);
  });
});
