import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Change } from '../../src/workspace/change';
import { ManageChaptersPage } from '../../src/typesetting/ManageChaptersPage';
import type { Workspace } from '../../src/workspace/workspace';

function treeOf(rels: string[]): Workspace {
  return {
    roots: [
      {
        id: 'managed',
        path: '/home/w/文稿箱',
        managed: true,
        peer: false,
        online: true,
        warning: null,
        nodes: rels.map((rel) => ({
          rel: rel.replace(/\/$/, ''),
          title: rel.endsWith('/') ? '' : `T ${rel.slice(rel.lastIndexOf('/') + 1)}`,
          folder: rel.endsWith('/'),
        })),
      },
    ],
  };
}

const book = { root: 'managed', rel: 'book' };
const rels = ['book/', 'book/卷一/', 'book/卷一/x.md', 'book/a.md', 'book/b.md', 'other/'];

function show(move: (change: Change) => Promise<void>, tree = treeOf(rels)) {
  return render(<ManageChaptersPage tree={tree} initial={book} en={false} close={vi.fn()} move={move} />);
}

const names = () => [...document.querySelectorAll('.manage-rows .entry-name')].map((b) => b.textContent);
const arrow = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });

describe('ManageChaptersPage', () => {
  it('lists the folder’s entries; only folders open, and the ends have no arrow outward', () => {
    show(vi.fn());
    expect(names()).toEqual(['卷一', 'T a.md', 'T b.md']);
    expect(arrow('上移 卷一').disabled).toBe(true);
    expect(arrow('下移 b.md').disabled).toBe(true);
    expect(screen.getByTitle('book/a.md')).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByTitle('book/卷一'));
    expect(names()).toEqual(['T x.md']);
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe(JSON.stringify(['managed', 'book/卷一']));
  });

  it.each([
    ['up names the row above', '上移 b.md', { at: { root: 'managed', rel: 'book/b.md' }, before: 'a.md' }],
    ['down names the row after the next', '下移 卷一', { at: { root: 'managed', rel: 'book/卷一' }, before: 'b.md' }],
    ['the second-to-last down goes to the end', '下移 a.md', { at: { root: 'managed', rel: 'book/a.md' } }],
  ])('%s, and every arrow waits for the move', async (_name, button, sent) => {
    let done: () => void = () => undefined;
    const move = vi.fn((_change: Change) => new Promise<void>((resolve) => (done = resolve)));
    show(move);
    fireEvent.click(arrow(button));
    expect(move.mock.calls[0]![0]).toEqual({ kind: 'move', to: book, ...sent });
    expect([...document.querySelectorAll<HTMLButtonElement>('.manage-rows button:not(.entry-name)')].every((b) => b.disabled)).toBe(true);
    await act(async () => done());
    expect(arrow('上移 b.md').disabled).toBe(false);
  });

  it('shows the new order the tree brings, keeps its own folder, and comes back after a failed move', async () => {
    const move = vi.fn(() => Promise.reject('INVALID_NAME'));
    const { rerender } = show(move);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: JSON.stringify(['managed', 'other']) } });
    expect(screen.getByText('这个文件夹内还没有卷章。')).toBeTruthy();
    fireEvent.change(screen.getByRole('combobox'), { target: { value: JSON.stringify(['managed', 'book']) } });
    fireEvent.click(arrow('上移 a.md'));
    await act(async () => undefined);
    expect(arrow('上移 a.md').disabled).toBe(false);
    rerender(
      <ManageChaptersPage
        tree={treeOf(['book/', 'book/a.md', 'book/卷一/', 'book/b.md', 'other/'])}
        initial={{ root: 'managed', rel: 'other' }}
        en={false}
        close={vi.fn()}
        move={move}
      />,
    );
    expect(names()).toEqual(['T a.md', '卷一', 'T b.md']);
  });
});
