import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AtlasPage } from '../../src/atlas/AtlasPage';
import { nodeId, type OutlineNode } from '../../src/atlas/outline';
import { mapKey } from '../../src/atlas/overlay';
import type { Item } from '../../src/items';
import type { AtlasPageProps, LeaveGuard } from '../../src/workbench/slots';
import type { Workspace } from '../../src/workspace/workspace';
import { FakeMaps } from './fakeMaps';
import { entry } from './fixtures';
import { branch, installMapLayout, route, settle } from './showMap';

vi.mock('../../src/transport', () => ({ invokeCommand: vi.fn() }));

const workspace: Workspace = {
  roots: [
    {
      id: 'r1',
      path: '/home/w/Documents/Velloma/文稿箱',
      managed: true,
      peer: false,
      online: true,
      warning: null,
      nodes: [
        { rel: 'book', title: '', folder: true },
        { rel: 'book/a.md', title: 'Voyage', folder: false },
        { rel: 'book/b.md', title: '', folder: false },
        { rel: 'c.md', title: 'Notes', folder: false },
      ],
    },
  ],
};

const a = { ...entry('book/a.md', 'Voyage', [[0, 1, '第一章 出发'], [100, 1, '第二章 归来'], [140, 2, '海港']], 200), words: 1200 };
const b = { ...entry('book/b.md', '', [], 50), words: 30 };
const c = { ...entry('c.md', 'Notes', [[0, 1, 'Harbour log']], 80), words: 4 };
const library = [a, b, c];
const item = (rel: string): Item => ({ root: 'r1', rel });

let fake: FakeMaps;
beforeEach(() => {
  installMapLayout();
  fake = new FakeMaps();
  fake.outline = (at) => library.filter((file) => at.rel === '' || file.at.rel === at.rel || file.at.rel.startsWith(`${at.rel}/`));
  fake.paragraphs = (args) => [{ from: (args.from as number) + 10, title: `line at ${args.from as number}` }];
  route(fake);
});
afterEach(() => vi.restoreAllMocks());

async function mount(overrides: Partial<AtlasPageProps> = {}) {
  const host = document.createElement('div');
  document.body.append(host);
  const order: string[] = [];
  const leaveGuard: { current: LeaveGuard | null } = { current: null };
  const props: AtlasPageProps = {
    contextHost: host,
    leaveGuard,
    init: 'outline',
    initialScope: item(''),
    doc: null,
    caret: 0,
    workspace,
    en: true,
    close: vi.fn(() => void order.push('close')),
    flush: vi.fn(async () => void order.push('flush')),
    jump: vi.fn(async (_node: OutlineNode) => void order.push('jump')),
    ...overrides,
  };
  const view = render(<AtlasPage {...props} />);
  await settle();
  return { ...view, props, host, order, leaveGuard };
}

const rowLabels = () => [...document.querySelectorAll('.book-outline-row > button:first-child')].map((row) => row.textContent);
const tab = (name: string) => screen.getByRole<HTMLButtonElement>('tab', { name });
const select = (name: string) => screen.getByRole<HTMLSelectElement>('combobox', { name });
const loadedKeys = () => fake.named('load_diagram').map((call) => call.args.key);

describe('the outline', () => {
  it('saves the manuscript, reads the scope and lists it in the page and the middle column', async () => {
    const { host, order, props } = await mount();
    expect(order).toEqual(['flush']);
    expect(fake.named('book_outline')[0]!.args).toEqual({ at: item('') });
    expect(screen.getByText('3 manuscripts · 1,234 words')).toBeTruthy();
    expect(rowLabels()).toEqual(['book', 'Voyage', '第一章 出发', '第二章 归来', '海港', 'b.md', 'Notes', 'Harbour log']);
    const indents = [...document.querySelectorAll<HTMLElement>('.book-outline-row')].map((row) => row.style.paddingLeft);
    expect(indents).toEqual(['5px', '19px', '33px', '33px', '47px', '19px', '5px', '19px']);
    expect(screen.getByRole('button', { name: 'book' }).hasAttribute('disabled')).toBe(true);
    const choices = [...host.querySelectorAll<HTMLButtonElement>('.context-choice')];
    expect(choices.map((choice) => [choice.dataset.entry, choice.textContent, choice.getAttribute('aria-pressed')])).toEqual([
      ['all', ' All chaptersLibrary', 'true'],
      ['["r1","book/a.md"]', ' Voyagebook/a.md', 'false'],
      ['["r1","book/b.md"]', ' b.mdbook/b.md', 'false'],
      ['["r1","c.md"]', ' Notesc.md', 'false'],
    ]);
    expect(props.leaveGuard.current).toBeTypeOf('function');
  });

  it('narrows to one manuscript from the middle column, and filters headings in lower case', async () => {
    const { host } = await mount();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Filter book outline' }), { target: { value: ' HAR ' } });
    expect(rowLabels()).toEqual(['Harbour log']);
    fireEvent.click(within(host).getByRole('button', { name: /Voyage/ }));
    expect(rowLabels()).toEqual(['Voyage', '第一章 出发', '第二章 归来', '海港']);
    expect(screen.getByRole<HTMLInputElement>('searchbox').value).toBe('');
    fireEvent.click(within(host).getByRole('button', { name: /All chapters/ }));
    expect(rowLabels()).toHaveLength(8);
  });

  it('goes to a row\'s text and closes, or shows why it could not', async () => {
    const { props, order } = await mount();
    fireEvent.click(screen.getByRole('button', { name: '海港' }));
    await settle();
    expect(props.jump).toHaveBeenCalledWith(expect.objectContaining({ label: '海港', source: { at: item('book/a.md'), from: 140, revision: a.revision } }));
    expect(order).toEqual(['flush', 'jump', 'close']);
    vi.mocked(props.jump).mockRejectedValueOnce('The manuscript changed. Regenerate the outline.');
    fireEvent.click(screen.getByRole('button', { name: 'Notes' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('The manuscript changed. Regenerate the outline.');
    expect(props.close).toHaveBeenCalledTimes(1);
  });

  it('shows an unreadable manuscript above the empty text in every mode', async () => {
    fake.outline = '文稿需要采用 UTF-8 编码，请转换后重试';
    await mount();
    expect(screen.getByRole('alert').textContent).toBe('文稿需要采用 UTF-8 编码，请转换后重试');
    expect(document.querySelector('.atlas-empty')?.textContent).toBe('There are no manuscripts in this scope.');
    fireEvent.click(tab('Chapter map'));
    expect(document.querySelector('.atlas-empty')?.textContent).toBe('There are no manuscripts in this scope.');
    expect(fake.named('chapter_outline')).toHaveLength(0);
  });
});

describe('scopes', () => {
  it('offers the roots, their folders and the open manuscript; another scope clears the chosen manuscript', async () => {
    const { host } = await mount({ doc: item('book/a.md') });
    const scopes = select('Book scope');
    expect([...scopes.options].map((option) => option.text)).toEqual([
      'Library',
      'Library / book',
      'Current manuscript · a.md',
    ]);
    fireEvent.click(within(host).getByRole('button', { name: /Voyage/ }));
    fireEvent.change(scopes, { target: { value: '["r1","book"]' } });
    await settle();
    expect(fake.named('book_outline').at(-1)!.args).toEqual({ at: item('book') });
    expect(host.querySelector('[data-entry="all"]')?.getAttribute('aria-pressed')).toBe('true');
    expect(rowLabels()).toEqual(['Voyage', '第一章 出发', '第二章 归来', '海港', 'b.md']);
    fireEvent.change(scopes, { target: { value: '["r1","book/a.md"]' } });
    await settle();
    // One manuscript: its own row leads the list.
    expect(rowLabels()).toEqual(['Voyage', '第一章 出发', '第二章 归来', '海港']);
  });

  it('drops the reply for an earlier scope', async () => {
    const release = fake.hold('book_outline');
    await mount();
    fireEvent.change(select('Book scope'), { target: { value: '["r1","book"]' } });
    await settle();
    release();
    await settle();
    expect(rowLabels()).toEqual(['Voyage', '第一章 出发', '第二章 归来', '海港', 'b.md']);
    expect(select('Book scope').value).toBe('["r1","book"]');
  });
});

describe('chapter maps', () => {
  it('maps the chapter under the caret of the open manuscript, keyed by its heading id', async () => {
    await mount({ init: 'chapter', doc: item('book/a.md'), caret: 150 });
    expect(fake.named('chapter_outline')[0]!.args).toEqual({ at: item('book/a.md'), revision: a.revision, from: 100, to: 200 });
    const heading = nodeId('heading', 'book/a.md', 1, '第二章 归来', 1);
    expect(loadedKeys()).toEqual([mapKey('book/a.md', heading)]);
    expect(fake.named('load_diagram')[0]!.args.at).toEqual(item('book/a.md'));
    expect(branch('root').getAttribute('aria-label')).toBe('第二章 归来');
    expect(select('Choose manuscript').value).toBe('["r1","book/a.md"]');
    expect(select('Choose chapter').value).toBe(heading);
    expect([...select('Choose chapter').options].map((option) => option.text)).toEqual([
      'Entire manuscript',
      '\u3000第一章 出发',
      '\u3000第二章 归来',
      '\u3000\u3000海港',
    ]);
  });

  it('without an open manuscript maps the heading at the very start of the first one', async () => {
    await mount({ init: 'chapter' });
    expect(loadedKeys()).toEqual([mapKey('book/a.md', nodeId('heading', 'book/a.md', 1, '第一章 出发', 1))]);
    fireEvent.change(select('Choose manuscript'), { target: { value: '["r1","book/b.md"]' } });
    await settle();
    expect(fake.named('chapter_outline').at(-1)!.args).toMatchObject({ at: item('book/b.md'), from: 0, to: 50 });
    expect(loadedKeys().at(-1)).toBe(mapKey('book/b.md', nodeId('file', 'book/b.md')));
  });

  it('opens a chapter map from an outline row', async () => {
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Generate chapter map · 第一章 出发' }));
    await settle();
    expect(tab('Chapter map').getAttribute('aria-selected')).toBe('true');
    expect(fake.named('chapter_outline')[0]!.args).toMatchObject({ from: 0, to: 100 });
  });

  it('shows a changed manuscript as the failure and no map until regenerated', async () => {
    fake.paragraphs = () => {
      throw 'CONFLICT';
    };
    await mount({ init: 'chapter', doc: item('book/a.md'), caret: 150 });
    expect(screen.getByRole('alert').textContent).toBe('The manuscript changed on disk. Your edits are still in the editor.');
    expect(screen.queryByRole('tree')).toBeNull();
    expect(screen.queryByText('Building chapter map…')).toBeNull();
    fake.paragraphs = () => [{ from: 110, title: 'back home' }];
    fireEvent.click(screen.getByRole('button', { name: /Regenerate/ }));
    await settle();
    expect(fake.named('book_outline')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('tree')).toBeTruthy();
  });

  it('drops the lines of an earlier chapter', async () => {
    const release = fake.hold('chapter_outline');
    await mount({ init: 'chapter', doc: item('book/a.md'), caret: 150 });
    fireEvent.change(select('Choose chapter'), { target: { value: nodeId('heading', 'book/a.md', 1, '第一章 出发', 1) } });
    await settle();
    release();
    await settle();
    expect(screen.getByRole('treeitem', { name: 'line at 0' })).toBeTruthy();
    expect(screen.queryByRole('treeitem', { name: 'line at 100' })).toBeNull();
  });
});

describe('leaving', () => {
  it('holds every way out while a map save runs and runs the last one when it ends', async () => {
    const { props, leaveGuard } = await mount();
    fireEvent.click(tab('Book map'));
    await settle();
    const release = fake.hold('save_diagram');
    fireEvent.click(screen.getByRole('button', { name: 'Add branch' }));
    await settle();
    expect(tab('Outline').disabled).toBe(true);
    expect(select('Book scope').disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: /Regenerate/ }).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Back to manuscript' }));
    const elsewhere = vi.fn();
    leaveGuard.current!(elsewhere);
    fireEvent.doubleClick(branch('["file","book/b.md"]'));
    await settle();
    expect(props.close).not.toHaveBeenCalled();
    expect(props.jump).not.toHaveBeenCalled();
    release();
    await settle();
    expect(elsewhere).toHaveBeenCalledTimes(1);
    expect(props.close).not.toHaveBeenCalled();
    expect(tab('Outline').disabled).toBe(false);
  });

  it('closes the page once a save that held the back button ends, and only then', async () => {
    const { props } = await mount();
    fireEvent.click(tab('Book map'));
    await settle();
    const release = fake.hold('save_diagram');
    fireEvent.click(screen.getByRole('button', { name: 'Add branch' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Back to manuscript' }));
    fireEvent.click(screen.getByRole('button', { name: 'Back to manuscript' }));
    await settle();
    expect(props.close).not.toHaveBeenCalled();
    release();
    await settle();
    expect(props.close).toHaveBeenCalledTimes(1);
  });

  it('commits a title still being typed before leaving, then leaves once it is saved', async () => {
    const { props } = await mount({ init: 'outline' });
    fireEvent.click(tab('Book map'));
    await settle();
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'Node title' });
    field.focus();
    fireEvent.change(field, { target: { value: 'My Book' } });
    fireEvent.click(screen.getByRole('button', { name: 'Back to manuscript' }));
    expect(props.close).not.toHaveBeenCalled();
    await settle();
    expect(fake.named('save_diagram')[0]!.args.changes).toMatchObject({ labels: { root: 'My Book' } });
    expect(props.close).toHaveBeenCalledTimes(1);
  });

  it('gives the guard back when it goes', async () => {
    const { unmount, leaveGuard } = await mount();
    unmount();
    expect(leaveGuard.current).toBeNull();
  });
});
