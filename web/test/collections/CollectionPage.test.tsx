// What every collection page shares: its frame, the load's failure, the
// failures of a change, and one change at a time.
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
  fake.tags = { 'a.md': ['x', 'y'] };
  fake.trash = { 'a.md': 'a.md' };
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('the frame', () => {
  const kinds = [
    { kind: 'notes', en: false, heading: '灵感箱', back: '‹ 返回文稿' },
    { kind: 'tags', en: true, heading: 'Tags', back: '‹ Back to manuscript' },
    { kind: 'trash', en: false, heading: '废纸篓', back: '‹ 返回文稿' },
  ] as const;
  it.each(kinds)('$kind: a section labelled by its focused heading, the scope line and the back button', async ({ kind, en, heading, back }) => {
    const { props } = await showPage(fake, { kind, en, title: 'My Book' });
    const page = screen.getByRole('region', { name: heading });
    expect(page.dataset['collection']).toBe(kind);
    expect(document.activeElement).toBe(screen.getByRole('heading', { level: 1, name: heading }));
    expect(page.querySelector('.collection-scope')?.textContent).toBe('My Book');
    fireEvent.click(within(page).getByRole('button', { name: back }));
    expect(props.close).toHaveBeenCalledTimes(1);
  });

  it('says it is loading, in the page and in the context list, until the materials arrive', async () => {
    const open = fake.hold('materials');
    const { host } = await showPage(fake, { kind: 'trash' });
    expect(document.querySelector('.collection-empty')?.textContent).toBe('Loading…');
    expect(host.textContent).toBe('Loading…');
    open();
    await settle();
    expect(host.querySelector('.context-row')).not.toBeNull();
  });

  it('shows a failed load unchanged, without the error table', async () => {
    fake.failNext('materials', 'MANIFEST_INVALID');
    const { host } = await showPage(fake, { kind: 'notes' });
    expect(screen.getByRole('alert').textContent).toBe('MANIFEST_INVALID');
    expect(document.querySelector('.collection-empty')).toBeNull();
    expect(host.textContent).toBe('No saved ideas yet.');
  });
});

describe('a change', () => {
  const failures = [
    { text: 'CONFLICT', shown: 'CONFLICT' },
    { text: 'mutate: IDEA_CHANGED', shown: 'This idea changed. Review its contents.' },
    { text: 'IDEA_CHANGED after TRASH_CHANGED', shown: 'Trash changed. Review the updated list and try again.' },
  ];
  it.each(failures)('failing with "$text" shows "$shown" and reloads', async ({ text, shown }) => {
    await showPage(fake, { kind: 'trash' });
    fake.failNext('change', text);
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(shown);
    expect(fake.named('materials')).toHaveLength(2);
  });

  it('runs one at a time, marks the page busy meanwhile, and clears the error when the next starts', async () => {
    fake.failNext('change', 'INVALID_NAME');
    await showPage(fake, { kind: 'tags' });
    const page = document.querySelector<HTMLElement>('.collection-page')!;
    fireEvent.click(screen.getByRole('button', { name: 'x ×' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('INVALID_NAME');
    const open = fake.hold('change');
    fireEvent.click(screen.getByRole('button', { name: 'x ×' }));
    fireEvent.click(screen.getByRole('button', { name: 'y ×' }));
    expect(page.getAttribute('aria-busy')).toBe('true');
    expect(screen.queryByRole('alert')).toBeNull();
    open();
    await settle();
    expect(fake.changes.map((change) => change.kind === 'tag' && change.tag)).toEqual(['x', 'x']);
    expect(page.getAttribute('aria-busy')).toBe('false');
  });
});
