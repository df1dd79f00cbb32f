import { fireEvent, render, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ContextList, type ContextEntry, type ContextListProps } from '../../src/components/ContextList';
import { installFakeLayout } from './fakeLayout';

beforeEach(() => installFakeLayout());

function show(overrides: Partial<ContextListProps>) {
  const host = document.createElement('div');
  document.body.append(host);
  const props: ContextListProps = { host, label: 'Scope', entries: [], busy: false, disabled: false, empty: 'Nothing here.', en: true, ...overrides };
  render(<ContextList {...props} />);
  return host;
}

const entry = (id: string, more: Partial<ContextEntry> = {}): ContextEntry => ({
  id,
  name: `name ${id}`,
  icon: 'doc',
  active: false,
  select: vi.fn(),
  ...more,
});

describe('ContextList', () => {
  it('draws nothing without a host', () => {
    const { container } = render(
      <ContextList host={null} label="Scope" entries={[entry('a')]} busy={false} disabled={false} empty="" en />,
    );
    expect(container.innerHTML).toBe('');
  });

  const lines = [
    { name: 'busy, in English', busy: true, en: true, entries: [entry('a')], text: 'Loading…' },
    { name: 'busy, in Chinese', busy: true, en: false, entries: [], text: '正在读取…' },
    { name: 'without entries', busy: false, en: true, entries: [], text: 'Nothing here.' },
  ];
  it.each(lines)('shows one line when $name', ({ busy, en, entries, text }) => {
    const host = show({ busy, en, entries });
    expect(host.innerHTML).toBe(`<p class="empty-list">${text}</p>`);
  });

  it('draws each entry into the host as a 60 px row with its choice and, when removable, its delete button', () => {
    const removable = entry('b', { detail: 'dir/b', active: true, remove: vi.fn() });
    const plain = entry('a', { detail: '' });
    const host = show({ entries: [plain, removable], en: false });
    const list = within(host).getByRole('navigation', { name: 'Scope' });
    expect(list.className).toBe('context-list virtual-list');
    const rows = [...list.querySelectorAll<HTMLElement>('.context-row')];
    expect(rows.map((row) => row.dataset['selected'])).toEqual(['false', 'true']);
    const choices = rows.map((row) => row.querySelector<HTMLButtonElement>('.context-choice')!);
    expect(choices.map((c) => [c.dataset['entry'], c.title, c.getAttribute('aria-pressed')])).toEqual([
      ['a', 'name a', 'false'],
      ['b', 'dir/b', 'true'],
    ]);
    expect(choices[1]!.querySelector('small')?.textContent).toBe('dir/b');
    expect(rows[0]!.querySelector('.context-purge')).toBeNull();
    const purge = within(rows[1]!).getByRole('button', { name: '彻底删除 · name b' });
    expect(purge.title).toBe('彻底删除');
    fireEvent.click(choices[1]!);
    fireEvent.click(purge);
    expect([vi.mocked(removable.select).mock.calls.length, vi.mocked(removable.remove!).mock.calls.length]).toEqual([1, 1]);
  });

  it('disables every button when told', () => {
    const host = show({ entries: [entry('a', { remove: vi.fn() })], disabled: true });
    expect([...host.querySelectorAll('button')].map((button) => button.disabled)).toEqual([true, true]);
  });
});
