import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { layoutMap } from '../../src/atlas/layout';
import { MindMap, type MindMapProps } from '../../src/atlas/MindMap';
import { fitZoom } from '../../src/atlas/mapView';
import type { NodeSource, OutlineNode } from '../../src/atlas/outline';
import type { MapOverlay } from '../../src/atlas/overlay';
import { runExport } from '../../src/atlas/runExport';
import { FakeMaps } from './fakeMaps';
import { revision } from './fixtures';
import { branch, drawnBranches, installMapLayout, pointAt, route, settle, viewportSize } from './showMap';

vi.mock('../../src/transport', () => ({ invokeCommand: vi.fn() }));
vi.mock('../../src/atlas/runExport', () => ({ runExport: vi.fn() }));

const key = '["book",""]';
const source = (rel: string, from = 0): NodeSource => ({ at: { root: 'r1', rel }, from, revision });
const node = (id: string, label: string, kind: OutlineNode['kind'], children: OutlineNode[] = [], at?: NodeSource): OutlineNode =>
  at ? { id, label, kind, children, source: at } : { id, label, kind, children };

const book = node('root', 'Book', 'book', [
  node('a', 'Alpha', 'file', [
    node('a1', 'One', 'section', [], source('a.md', 10)),
    node('a2', 'Two', 'section', [node('a2x', 'Deep', 'section', [], source('a.md', 30))], source('a.md', 20)),
  ], source('a.md')),
  node('b', 'Beta', 'file', [], source('b.md')),
  node('c', 'Folder', 'folder', [node('c1', 'Gamma', 'file', [], source('c/g.md'))]),
]);

let fake: FakeMaps;
beforeEach(() => {
  installMapLayout();
  fake = new FakeMaps();
  route(fake);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mount(props: Partial<MindMapProps> = {}) {
  const blocked = vi.fn<(on: boolean) => void>();
  const jump = vi.fn<(target: OutlineNode) => void>();
  const all: MindMapProps = { source: book, scope: { root: 'r1', rel: '' }, storageKey: key, en: true, blocked, jump, ...props };
  const view = render(<MindMap {...all} />);
  await settle();
  return { ...view, blocked, jump, props: all };
}

const field = () => screen.getByRole<HTMLInputElement>('textbox', { name: 'Node title' });
const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });
const status = () => screen.getByRole('status').textContent;
const saves = () => fake.named('save_diagram').map((call) => call.args.changes as MapOverlay);
const select = (id: string) => fireEvent.pointerDown(branch(id), { button: 0, clientX: 10, clientY: 10 });

describe('drawing', () => {
  it('loads the stored map with its key and shows it, deeper branches folded', async () => {
    fake.writeElsewhere(key, { labels: { b: 'Renamed' }, parents: {}, order: {}, added: {}, hidden: ['c'] });
    await mount();
    expect(fake.named('load_diagram')[0]!.args).toEqual({ at: { root: 'r1', rel: '' }, key });
    expect(drawnBranches()).toEqual(['root', 'a', 'a1', 'a2', 'b']);
    expect(branch('b').getAttribute('aria-label')).toBe('Renamed');
    expect(branch('a2').getAttribute('aria-expanded')).toBe('false');
    expect(within(branch('a2') as Element as HTMLElement).getByRole('button', { name: 'Expand or collapse' }).textContent).toBe('+');
    expect(branch('a').getAttribute('aria-expanded')).toBe('true');
    expect(branch('b').hasAttribute('aria-expanded')).toBe(false);
    expect(branch('root').getAttribute('class')).toBe('branch origin selected');
    expect(screen.getByRole('tree', { name: 'Book' })).toBeTruthy();
    expect(status()).toBe('Changes saved in the project folder');
  });

  it('shows a failed load and stays read-only', async () => {
    fake.failNext('load_diagram', 'MAP_FORMAT');
    await mount();
    expect(status()).toBe('MAP_FORMAT');
    expect(field().disabled).toBe(true);
    expect(button('Add branch').disabled).toBe(true);
    expect(button('Export map').disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('draws only the boxes within 80 map units of the view, centred on the root after loading', async () => {
    const leaves = Array.from({ length: 60 }, (_, i) => node(`n${i}`, `Leaf ${i}`, 'section'));
    const big = node('root', 'Big', 'book', leaves);
    const layout = layoutMap(big, new Set());
    const rootBox = layout.nodes[0]!;
    await mount({ source: big });
    const viewport = screen.getByLabelText('Mind map canvas');
    const top = (rootBox.y + rootBox.h / 2) * 0.86 - viewportSize.h / 2;
    expect(viewport.scrollTop).toBeCloseTo(top);
    fireEvent.scroll(viewport);
    const near = layout.nodes
      .filter((placed) => placed.y + placed.h > top / 0.86 - 80 && placed.y < (top + viewportSize.h) / 0.86 + 80)
      .map((placed) => placed.node.id);
    expect(drawnBranches()).toEqual(near);
    expect(near.length).toBeLessThan(30);
    viewport.scrollTop = 0;
    fireEvent.scroll(viewport);
    expect(drawnBranches()).toContain('n0');
    expect(drawnBranches()).not.toContain('n40');
  });

  it('zooms by steps within 10% and 200%, and fits the map', async () => {
    await mount();
    const fit = screen.getByTitle('Fit map');
    const [zoomOut, zoomIn] = [button('Zoom out'), button('Zoom in')];
    const label = () => fit.textContent;
    expect(label()).toBe('86%');
    fireEvent.click(zoomOut);
    expect(label()).toBe('72%');
    for (let i = 0; i < 12; i++) fireEvent.click(zoomOut);
    expect(label()).toBe('10%');
    for (let i = 0; i < 17; i++) fireEvent.click(zoomIn);
    expect(label()).toBe('200%');
    fireEvent.click(fit);
    const fitted = fitZoom({ x: 0, y: 0, ...viewportSize }, layoutMap(book, new Set(['a2'])));
    expect(label()).toBe(`${Math.round(fitted * 100)}%`);
    const svg = screen.getByRole('tree');
    expect(svg.getAttribute('viewBox')).toMatch(/^0 0 810 \d+$/);
    expect(Number(svg.getAttribute('width'))).toBeCloseTo(810 * fitted);
  });
});

describe('title edits', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });

  it('commits 500 ms after typing stops, blocking the page until saved', async () => {
    const { blocked } = await mount();
    select('b');
    expect(field().value).toBe('Beta');
    fireEvent.change(field(), { target: { value: 'Bet' } });
    fireEvent.change(field(), { target: { value: 'Bête noire ' } });
    expect(blocked).toHaveBeenLastCalledWith(true);
    act(() => vi.advanceTimersByTime(499));
    expect(saves()).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(status()).toBe('Saving…');
    await settle();
    expect(saves().map((overlay) => overlay.labels)).toEqual([{ b: 'Bête noire' }]);
    expect(branch('b').getAttribute('aria-label')).toBe('Bête noire');
    expect(field().value).toBe('Bête noire');
    expect(blocked).toHaveBeenLastCalledWith(false);
  });

  it.each([
    ['only spaces', '   '],
    ['the same title', ' Beta '],
  ])('restores the label after %s and saves nothing', async (_name, text) => {
    const { blocked } = await mount();
    select('b');
    fireEvent.change(field(), { target: { value: text } });
    act(() => vi.advanceTimersByTime(500));
    await settle();
    expect(saves()).toEqual([]);
    expect(field().value).toBe('Beta');
    expect(blocked.mock.calls).toEqual([[true], [false]]);
  });

  it('commits at once on Return or on leaving the field, and never during a composition', async () => {
    await mount();
    select('b');
    field().focus();
    fireEvent.change(field(), { target: { value: 'Enter' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(saves().map((overlay) => overlay.labels)).toEqual([{ b: 'Enter' }]);
    expect(document.activeElement).not.toBe(field());

    fireEvent.compositionStart(field());
    fireEvent.change(field(), { target: { value: 'ni' } });
    act(() => vi.advanceTimersByTime(2000));
    fireEvent.keyDown(field(), { key: 'Enter', isComposing: true });
    await settle();
    expect(saves()).toHaveLength(1);
    fireEvent.compositionEnd(field(), { data: '你' });
    act(() => vi.advanceTimersByTime(500));
    await settle();
    expect(saves().map((overlay) => overlay.labels)).toEqual([{ b: 'Enter' }, { b: 'ni' }]);

    fireEvent.change(field(), { target: { value: 'Blurred' } });
    fireEvent.blur(field());
    await settle();
    expect(saves().at(-1)!.labels).toEqual({ b: 'Blurred' });
  });

  it('caps the title at 600 characters', async () => {
    await mount();
    expect(field().maxLength).toBe(600);
  });
});

describe('edits', () => {
  it('adds a note under the selected branch, unfolds it and selects the note with its title ready', async () => {
    vi.spyOn(crypto, 'randomUUID').mockReturnValue('1b4e28ba-2fa1-41d2-883f-0016d3cca427');
    const id = 'note-1b4e28ba-2fa1-41d2-883f-0016d3cca427';
    await mount();
    select('a2');
    fireEvent.click(button('Add branch'));
    await settle();
    expect(saves()).toEqual([{ labels: {}, parents: { [id]: 'a2' }, order: {}, added: { [id]: 'New branch' }, hidden: [] }]);
    expect(branch('a2').getAttribute('aria-expanded')).toBe('true');
    expect(branch(id).getAttribute('aria-selected')).toBe('true');
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(document.activeElement).toBe(field());
    expect(field().value).toBe('New branch');
    expect([field().selectionStart, field().selectionEnd]).toEqual([0, 'New branch'.length]);
  });

  it('moves a branch among its siblings and to another parent', async () => {
    await mount();
    select('a');
    expect(button('Move node up').disabled).toBe(true);
    fireEvent.click(button('Move node down'));
    await settle();
    expect(saves().at(-1)).toMatchObject({ parents: { a: 'root' }, order: { root: ['b', 'a', 'c'] } });
    expect(drawnBranches().filter((id) => ['a', 'b', 'c'].includes(id))).toEqual(['b', 'a', 'c']);
    fireEvent.click(button('Move node down'));
    await settle();
    expect(saves().at(-1)!.order).toEqual({ root: ['b', 'c', 'a'] });
    expect(button('Move node down').disabled).toBe(true);
    fireEvent.click(button('Move node up'));
    await settle();
    expect(saves().at(-1)!.order).toEqual({ root: ['b', 'a', 'c'] });

    const parentList = screen.getByRole<HTMLSelectElement>('combobox', { name: 'Move to parent' });
    expect(parentList.value).toBe('root');
    expect([...parentList.options].map((option) => option.text)).toEqual(['Book', '\u3000Beta', '\u3000Folder', '\u3000\u3000Gamma']);
    fireEvent.change(parentList, { target: { value: 'c1' } });
    await settle();
    expect(saves().at(-1)).toMatchObject({ parents: { a: 'c1' }, order: { c1: ['a'] } });
    expect(branch('c1').getAttribute('aria-expanded')).toBe('true');
  });

  it('offers the root no parent and no removal', async () => {
    await mount();
    const parentList = screen.getByRole<HTMLSelectElement>('combobox', { name: 'Move to parent' });
    expect(parentList.disabled).toBe(true);
    expect([...parentList.options].map((option) => option.text)).toEqual(['—']);
    expect(button('Remove node').disabled).toBe(true);
    expect(button('Move node up').disabled && button('Move node down').disabled).toBe(true);
  });

  it('selects on a press, moves only after a drag of 6 px, and never into its own subtree', async () => {
    await mount();
    const onto = (target: string, from: [number, number], to: [number, number], dragged = 'b') => {
      fireEvent.pointerDown(branch(dragged), { button: 0, clientX: from[0], clientY: from[1] });
      pointAt(branch(target).querySelector('rect'));
      const svg = screen.getByRole('tree');
      fireEvent.pointerMove(svg, { clientX: to[0], clientY: to[1] });
      const marked = branch(target).classList.contains('drop');
      fireEvent.pointerUp(svg, { clientX: to[0], clientY: to[1] });
      return marked;
    };
    expect(onto('a1', [100, 100], [103, 104])).toBe(false);
    await settle();
    expect(saves()).toEqual([]);
    expect(branch('b').getAttribute('aria-selected')).toBe('true');
    expect(onto('a1', [100, 100], [100, 106])).toBe(true);
    await settle();
    expect(saves()).toEqual([expect.objectContaining({ parents: { b: 'a1' }, order: { a1: ['b'] } })]);
    expect(branch('a1').classList.contains('drop')).toBe(false);
    expect(onto('a1', [0, 0], [50, 50], 'a')).toBe(true);
    await settle();
    expect(saves()).toHaveLength(1);
  });

  it('hides a branch on the second press and selects its parent', async () => {
    await mount();
    select('a1');
    fireEvent.click(button('Remove node'));
    expect(saves()).toEqual([]);
    select('b');
    expect(screen.queryByRole('button', { name: 'Confirm removal' })).toBeNull();
    select('a1');
    fireEvent.click(button('Remove node'));
    fireEvent.click(button('Confirm removal'));
    await settle();
    expect(saves().map((overlay) => overlay.hidden)).toEqual([['a1']]);
    expect(drawnBranches()).not.toContain('a1');
    expect(branch('a').getAttribute('aria-selected')).toBe('true');
  });

  it('folds by the mark without selecting, by space and by a double-click, and jumps from a leaf', async () => {
    const { jump } = await mount();
    const expanded = (id: string) => branch(id).getAttribute('aria-expanded');
    const mark = within(branch('a') as Element as HTMLElement).getByRole('button', { name: 'Expand or collapse' });
    fireEvent.pointerDown(mark, { button: 0 });
    fireEvent.click(mark);
    expect([expanded('a'), branch('a').getAttribute('aria-selected')]).toEqual(['false', 'false']);
    expect(drawnBranches()).not.toContain('a1');
    fireEvent.keyDown(branch('a'), { key: ' ' });
    expect(expanded('a')).toBe('true');
    fireEvent.doubleClick(branch('a'));
    expect(expanded('a')).toBe('false');
    fireEvent.doubleClick(branch('b'));
    expect(jump).toHaveBeenCalledWith(expect.objectContaining({ id: 'b', source: source('b.md') }));
    select('c');
    expect(button('Go to text').disabled).toBe(true);
    select('c1');
    fireEvent.click(button('Go to text'));
    expect(jump).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'c1' }));
    fireEvent.keyDown(branch('b'), { key: 'Enter' });
    expect(document.activeElement).toBe(field());
    expect(field().value).toBe('Beta');
  });
});

describe('failures', () => {
  it('shows a conflict with Retry and Discard, and keeps the page blocked until one succeeds', async () => {
    const { blocked } = await mount();
    fake.writeElsewhere(key, { labels: { b: 'Theirs' }, parents: {}, order: {}, added: {}, hidden: [] });
    select('b');
    fireEvent.change(field(), { target: { value: 'Mine' } });
    fireEvent.blur(field());
    await settle();
    expect(status()).toBe('The map changed on disk. Export your version or reload.');
    expect(blocked).toHaveBeenLastCalledWith(true);
    fireEvent.click(button('Retry'));
    await settle();
    expect(fake.named('save_diagram')).toHaveLength(2);
    expect(blocked).toHaveBeenLastCalledWith(true);
    fireEvent.click(button('Discard local changes and reload'));
    await settle();
    expect(blocked).toHaveBeenLastCalledWith(false);
    expect(branch('b').getAttribute('aria-label')).toBe('Theirs');
    expect(status()).toBe('Changes saved in the project folder');
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('lets the writer leave when saving and reloading both fail', async () => {
    const { blocked } = await mount();
    fake.failNext('save_diagram', 'ENOENT: the folder is gone');
    select('b');
    fireEvent.click(button('Add branch'));
    await settle();
    expect(status()).toBe('ENOENT: the folder is gone');
    fake.failNext('load_diagram', 'ENOENT: the folder is gone');
    fireEvent.click(button('Discard local changes and reload'));
    await settle();
    expect(blocked).toHaveBeenLastCalledWith(false);
    expect(status()).toBe('ENOENT: the folder is gone');
    expect(field().disabled).toBe(true);
    expect(drawnBranches()).toEqual(['root', 'a', 'a1', 'a2', 'b', 'c', 'c1']);
  });
});

describe('exporting', () => {
  it('exports the shown tree, folded branches included, under the root label', async () => {
    vi.mocked(runExport).mockResolvedValue('<opml/>');
    fake.writeElsewhere(key, { labels: { root: 'My Book' }, parents: {}, order: {}, added: {}, hidden: ['b'] });
    await mount();
    fireEvent.change(screen.getByRole('combobox', { name: 'Map export format' }), { target: { value: 'opml' } });
    fireEvent.click(button('Export map'));
    expect(button('Export map').disabled).toBe(true);
    await settle();
    const [tree, format, en] = vi.mocked(runExport).mock.calls[0]!;
    expect([format, en]).toEqual(['opml', true]);
    expect(tree.label).toBe('My Book');
    expect(tree.children.map((child) => child.id)).toEqual(['a', 'c']);
    expect(tree.children[0]!.children[1]!.children.map((child) => child.id)).toEqual(['a2x']);
    expect(fake.named('export_diagram')[0]!.args).toEqual({ name: 'My Book', format: 'opml', content: '<opml/>', en: true });
    expect(status()).toBe('Map exported');
    expect(button('Export map').disabled).toBe(false);
  });

  it('ends an export still running when the map goes', async () => {
    let signal: AbortSignal | undefined;
    vi.mocked(runExport).mockImplementation((_tree, _format, _en, abort) => {
      signal = abort;
      return new Promise(() => undefined);
    });
    const { unmount } = await mount();
    fireEvent.click(button('Export map'));
    expect(signal?.aborted).toBe(false);
    unmount();
    expect(signal?.aborted).toBe(true);
  });
});
