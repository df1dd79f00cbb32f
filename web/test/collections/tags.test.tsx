// The Tags page: the form for the open manuscript, the filter, the rows and
// removing a tag.
import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeLayout } from '../components/fakeLayout';
import { FakeRoot } from './fakeRoot';
import { settle, showPage } from './showPage';

vi.mock('../../src/transport', () => ({ invokeCommand: vi.fn() }));

let fake: FakeRoot;
beforeEach(() => {
  installFakeLayout();
  fake = new FakeRoot();
  fake.tags = { 'b.md': ['中', 'a'], 'a.md': ['B', 'a'], 'empty.md': [], 'c.md': ['b'] };
});
afterEach(() => {
  vi.restoreAllMocks();
});

const page = () => document.querySelector<HTMLElement>('.collection-page')!;
const filters = () => [...page().querySelectorAll('.filters button')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]);
const rows = () => [...page().querySelectorAll('.entry-name')].map((b) => b.textContent);
const filter = (tag: string) => fireEvent.click(within(page().querySelector<HTMLElement>('.filters')!).getByRole('button', { name: tag }));

describe('filters and rows', () => {
  it('lists every tag once in code-unit order, and tagged manuscripts in the reply order', async () => {
    const { host } = await showPage(fake, { kind: 'tags' });
    expect(filters().map(([tag]) => tag)).toEqual(['B', 'a', 'b', '中']);
    expect(rows()).toEqual(['b.md', 'a.md', 'c.md']);
    expect([...host.querySelectorAll('.context-choice')].map((b) => b.textContent?.trim())).toEqual(['B', 'a', 'b', '中']);
  });

  it('narrows to a filter and shows all again when it is pressed again, on the page or in the context list', async () => {
    const { host } = await showPage(fake, { kind: 'tags' });
    filter('a');
    expect(rows()).toEqual(['b.md', 'a.md']);
    expect(filters().find(([tag]) => tag === 'a')?.[1]).toBe('true');
    filter('a');
    expect(rows()).toEqual(['b.md', 'a.md', 'c.md']);
    fireEvent.click(within(host).getByRole('button', { name: 'b' }));
    expect(rows()).toEqual(['c.md']);
    expect(within(host).getByRole('button', { name: 'b' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(within(host).getByRole('button', { name: 'b' }));
    expect(rows()).toEqual(['b.md', 'a.md', 'c.md']);
  });

  it('shows all when the filter tag disappears with its last removal', async () => {
    await showPage(fake, { kind: 'tags' });
    filter('b');
    const row = within(page()).getByRole('button', { name: 'c.md' }).closest('.collection-row') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'b ×' }));
    await settle();
    expect(fake.changes).toEqual([{ kind: 'tag', at: { root: 'r1', rel: 'c.md' }, tag: 'b', remove: true }]);
    expect(rows()).toEqual(['b.md', 'a.md']);
    expect(filters().map(([tag]) => tag)).toEqual(['B', 'a', '中']);
  });

  it("opens a row's manuscript and titles its tag buttons", async () => {
    const { props } = await showPage(fake, { kind: 'tags', en: false });
    const row = within(page()).getByRole('button', { name: 'a.md' }).closest('.collection-row') as HTMLElement;
    expect(within(row).getByRole('button', { name: 'B ×' }).title).toBe('移除此标签');
    fireEvent.click(within(row).getByRole('button', { name: 'a.md' }));
    expect(props.open).toHaveBeenCalledWith({ root: 'r1', rel: 'a.md' });
  });

  it('says when nothing is tagged, on the page and in the context list', async () => {
    fake.tags = { 'x.md': [] };
    const { host } = await showPage(fake, { kind: 'tags' });
    expect(within(page()).getByText('No tagged manuscripts yet.')).toBeTruthy();
    expect(host.textContent).toBe('No tags yet.');
  });
});

describe('the tag form', () => {
  const forms = [
    { name: 'no manuscript is open', at: null },
    { name: 'the open manuscript lies in another root', at: { root: 'other', rel: 'a.md' } },
  ];
  it.each(forms)('is absent when $name', async ({ at }) => {
    await showPage(fake, { kind: 'tags', at });
    expect(screen.queryByRole('textbox', { name: 'Tag current manuscript' })).toBeNull();
  });

  it('tags the open manuscript with the trimmed text on Enter, then empties the field', async () => {
    await showPage(fake, { kind: 'tags', at: { root: 'r1', rel: 'c.md' } });
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'Tag current manuscript' });
    expect(field.placeholder).toBe('Tag current manuscript');
    const add = screen.getByRole('button', { name: 'Add' });
    expect(add).toHaveProperty('disabled', true);
    fireEvent.change(field, { target: { value: '  draft  ' } });
    expect(add).toHaveProperty('disabled', false);
    fireEvent.submit(field.form!);
    await settle();
    expect(fake.changes).toEqual([{ kind: 'tag', at: { root: 'r1', rel: 'c.md' }, tag: 'draft', remove: false }]);
    expect(field.value).toBe('');
    expect(rows()).toEqual(['b.md', 'a.md', 'c.md']);
    expect(filters().map(([tag]) => tag)).toContain('draft');
  });

  it('keeps the text and shows the failure when tagging fails', async () => {
    fake.failNext('change', 'INVALID_NAME');
    await showPage(fake, { kind: 'tags', at: { root: 'r1', rel: 'c.md' } });
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'Tag current manuscript' });
    fireEvent.change(field, { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('INVALID_NAME');
    expect(field.value).toBe('x');
  });
});
