// The search pane as a writer sees it, over a fake core whose replies the
// test gives when it wants, and fake timers for the debounce.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Item } from '../../src/items';
import { SearchPane } from '../../src/search/SearchPane';
import type { SearchResult } from '../../src/search/searchModel';
import { invokeCommand } from '../../src/transport';
import type { SearchHit, SearchPaneProps } from '../../src/workbench/slots';
import { installFakeLayout } from '../components/fakeLayout';
import { Gate, settle } from '../workspace/fakeRoad';

vi.mock('../../src/transport', async (original) => ({
  ...(await original<typeof import('../../src/transport')>()),
  invokeCommand: vi.fn(),
}));

interface Request {
  at: Item;
  query: string;
  offset: number;
  reply: Gate<SearchResult>;
}

let requests: Request[];
let log: string[];

beforeEach(() => {
  installFakeLayout();
  vi.useFakeTimers();
  requests = [];
  log = [];
  vi.mocked(invokeCommand).mockImplementation(((name: string, args: Record<string, unknown>) => {
    if (name !== 'find_in_library') throw new Error(`unexpected ${name}`);
    const request = { ...(args as Omit<Request, 'reply'>), reply: new Gate<SearchResult>() };
    log.push(`find ${request.query} ${request.offset}`);
    requests.push(request);
    return request.reply.promise;
  }) as typeof invokeCommand);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const book = (rel: string): Item => ({ root: 'r1', rel });

// `count` hits of `total`, from `offset`, each in its own manuscript.
function page(total: number, offset: number, count = Math.min(150, total - offset), excerpt = 'a 风 b'): SearchResult {
  const hits = Array.from({ length: count }, (_, i) => ({ item: book(`ch${offset + i}.md`), at: 3, excerpt }));
  return { total, hits };
}

function show(props: Partial<SearchPaneProps> = {}) {
  const calls = {
    close: vi.fn(),
    mark: vi.fn((term: string) => log.push(`mark ${term}`)),
    flush: vi.fn(async () => {
      log.push('flush');
    }),
    jump: vi.fn(async (_hit: SearchHit, _term: string) => true),
  };
  const all: SearchPaneProps = {
    scope: 'search',
    en: false,
    large: false,
    rootTitle: '文稿箱',
    folder: book('vol'),
    doc: null,
    ...calls,
    ...props,
  };
  const view = render(<SearchPane {...all} />);
  const field = screen.getByRole('textbox', { name: all.en ? 'Search text' : '搜索文字' }) as HTMLInputElement;
  const pane = () => document.querySelector<HTMLElement>('.search-pane')!;
  return {
    ...view,
    props: all,
    field,
    pane,
    loaded: () => Number(pane().dataset['loaded']),
    status: () => screen.getByRole('status').textContent,
    rerenderWith: (more: Partial<SearchPaneProps>) => view.rerender(<SearchPane {...all} {...more} />),
  };
}

const type = (field: HTMLInputElement, value: string) => fireEvent.change(field, { target: { value } });
const wait = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
// Answers the request of that number once it was sent.
const answer = async (index: number, reply: SearchResult) => {
  await act(async () => {
    await settle();
    requests[index]!.reply.open(reply);
    await settle();
  });
};
const fail = async (index: number, text: string) => {
  await act(async () => {
    await settle();
    requests[index]!.reply.fail(text);
    await settle();
  });
};

describe('term and timing', () => {
  it('sends one request for three quick letters, 180 ms after the last, having saved first', async () => {
    const { field } = show();
    for (const value of ['风', '风从', '风从北']) {
      type(field, value);
      await wait(100);
    }
    expect(requests).toHaveLength(0);
    await wait(80);
    expect(requests.map((r) => r.query)).toEqual(['风从北']);
    expect(requests[0]!.at).toEqual(book(''));
    expect(log.slice(-2)).toEqual(['flush', 'find 风从北 0']);
  });

  it('sends nothing during a composition; its end commits the term, searched 180 ms later', async () => {
    const { field } = show();
    fireEvent.compositionStart(field);
    type(field, 'feng');
    type(field, '风');
    await wait(1000);
    expect(requests).toHaveLength(0);
    expect(field.value).toBe('风');
    fireEvent.compositionEnd(field);
    await wait(179);
    expect(requests).toHaveLength(0);
    await wait(1);
    expect(requests.map((r) => r.query)).toEqual(['风']);
  });

  it('keeps the term while a composition retypes it over the selected field', async () => {
    const { field, loaded } = show();
    type(field, '风');
    await wait(180);
    await answer(0, page(2, 0));
    // WebKit deletes the selection with a composing input before the start.
    fireEvent.input(field, { target: { value: '' }, isComposing: true });
    fireEvent.compositionStart(field);
    fireEvent.input(field, { target: { value: 'feng' }, isComposing: true });
    fireEvent.input(field, { target: { value: '风' }, isComposing: true });
    fireEvent.compositionEnd(field);
    await wait(1000);
    expect([requests.length, loaded()]).toEqual([1, 2]);
  });

  it('never shows a late reply of an older term', async () => {
    const { field, loaded, status } = show();
    type(field, '风');
    await wait(180);
    type(field, '雨');
    await wait(180);
    await answer(0, page(4, 0));
    expect([loaded(), status()]).toEqual([0, '正在检索…']);
    await answer(1, page(2, 0));
    expect([loaded(), status()]).toEqual([2, '共 2 处']);
  });

  it('clears the highlight when a search starts, highlights the term with its first page, and clears it when the pane goes', async () => {
    const { field, unmount } = show();
    log.length = 0;
    type(field, '风');
    await wait(180);
    await answer(0, page(1, 0));
    expect(log).toEqual(['mark ', 'flush', 'find 风 0', 'mark 风']);
    unmount();
    expect(log.at(-1)).toBe('mark ');
  });

  it('ignores a reply that arrives after the pane went', async () => {
    const { field, unmount, props } = show();
    type(field, '风');
    await wait(180);
    unmount();
    vi.mocked(props.mark).mockClear();
    await answer(0, page(1, 0));
    expect(props.mark).not.toHaveBeenCalled();
  });

  it('shows a failure unchanged, even one the error table knows', async () => {
    const { field } = show();
    type(field, '风');
    await wait(180);
    await fail(0, 'CONFLICT');
    expect(screen.getByRole('alert').textContent).toBe('CONFLICT');
    expect(screen.getByRole('status').textContent).toBe('输入文字开始查找');
  });

  it('takes the focus on mount and holds at most 512 UTF-16 units', () => {
    const { field } = show();
    expect(document.activeElement).toBe(field);
    expect(field.maxLength).toBe(512);
  });
});

describe('paging', () => {
  it('loads 400 matches as 150 rows, then 300, then all 400 without the button', async () => {
    const { field, loaded, status } = show();
    type(field, '风');
    await wait(180);
    await answer(0, page(400, 0));
    expect([loaded(), status()]).toEqual([150, '共 400 处']);
    fireEvent.click(screen.getByRole('button', { name: '更多结果' }));
    expect(screen.getByRole('button', { name: '读取中…' })).toHaveProperty('disabled', true);
    await answer(1, page(400, 150));
    expect(loaded()).toBe(300);
    fireEvent.click(screen.getByRole('button', { name: '更多结果' }));
    await answer(2, page(400, 300));
    expect(loaded()).toBe(400);
    expect(screen.queryByRole('button', { name: '更多结果' })).toBeNull();
    expect(requests.map((r) => r.offset)).toEqual([0, 150, 300]);
    expect(log.filter((line) => line === 'flush')).toHaveLength(3);
  });

  it('fetches one page at a time', async () => {
    const { field } = show();
    type(field, '风');
    await wait(180);
    await answer(0, page(400, 0));
    const more = screen.getByRole('button', { name: '更多结果' });
    fireEvent.click(more);
    fireEvent.click(more);
    await act(async () => settle());
    expect(requests).toHaveLength(2);
  });

  it('starts again from the first page when the total changed between pages', async () => {
    const { field, loaded } = show();
    type(field, '风');
    await wait(180);
    await answer(0, page(400, 0));
    fireEvent.click(screen.getByRole('button', { name: '更多结果' }));
    await answer(1, page(401, 150));
    expect(loaded()).toBe(0);
    await wait(180);
    expect(requests.map((r) => r.offset)).toEqual([0, 150, 0]);
    await answer(2, page(401, 0));
    expect(loaded()).toBe(150);
  });

  it('searches again, from the first page, on Refresh', async () => {
    const { field } = show({ en: true });
    expect(screen.queryByRole('button', { name: 'Refresh results' })).toBeNull();
    type(field, '风');
    await wait(180);
    await answer(0, page(3, 0));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh results' }));
    await wait(180);
    expect(requests.map((r) => [r.query, r.offset])).toEqual([
      ['风', 0],
      ['风', 0],
    ]);
  });
});

describe('keys and choosing', () => {
  async function withHits(props: Partial<SearchPaneProps> = {}, count = 5) {
    const shown = show(props);
    type(shown.field, '风');
    await wait(180);
    await answer(0, page(count, 0));
    const current = () => document.querySelector('.search-hit[aria-current="true"]')?.getAttribute('data-result') ?? null;
    return { ...shown, current };
  }

  it.each([
    { keys: ['ArrowUp'], selected: '4' },
    { keys: ['ArrowDown'], selected: '0' },
    { keys: ['ArrowDown', 'ArrowDown'], selected: '1' },
    { keys: ['ArrowUp', 'ArrowDown'], selected: '0' },
    { keys: ['ArrowDown', 'ArrowUp'], selected: '4' },
  ])('$keys selects hit $selected', async ({ keys, selected }) => {
    const { field, current } = await withHits();
    for (const key of keys) fireEvent.keyDown(field, { key });
    expect(current()).toBe(selected);
  });

  it('opens the first hit on Enter with none selected, the selected one after the arrows', async () => {
    const { field, props } = await withHits();
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    fireEvent.keyDown(field, { key: 'Enter' });
    await act(async () => settle());
    expect(vi.mocked(props.jump).mock.calls.map(([hit, term]) => [hit.item.rel, term])).toEqual([
      ['ch0.md', '风'],
      ['ch4.md', '风'],
    ]);
  });

  it.each([
    { name: 'while the field composes', compose: true, init: {} },
    { name: 'that composes', compose: false, init: { isComposing: true } },
    { name: 'with key code 229, as WebKit sends the Enter that ends a composition', compose: false, init: { keyCode: 229 } },
  ])('ignores a key $name', async ({ compose, init }) => {
    const { field, props, current } = await withHits();
    if (compose) fireEvent.compositionStart(field);
    fireEvent.keyDown(field, { key: 'Enter', ...init });
    fireEvent.keyDown(field, { key: 'ArrowDown', ...init });
    expect(props.jump).not.toHaveBeenCalled();
    expect(current()).toBeNull();
  });

  it('keeps the selected row wholly visible', async () => {
    const { field } = await withHits({ large: true }, 20);
    const list = screen.getByRole('navigation', { name: '搜索结果' });
    Object.defineProperty(list, 'clientHeight', { configurable: true, value: 500 });
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(list.scrollTop).toBe(20 * 104 - 500);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(list.scrollTop).toBe(0);
  });

  it('opens a clicked hit, marks it current, and searches again when the term is no longer there', async () => {
    const { props, current } = await withHits();
    vi.mocked(props.jump).mockResolvedValueOnce(false);
    fireEvent.click(document.querySelector('[data-result="2"]')!);
    expect(current()).toBe('2');
    await act(async () => settle());
    expect(current()).toBeNull();
    await wait(180);
    expect(requests).toHaveLength(2);
  });

  it('shows a failed jump unchanged', async () => {
    const { props } = await withHits();
    vi.mocked(props.jump).mockRejectedValueOnce('ACCESS');
    fireEvent.click(document.querySelector('[data-result="0"]')!);
    await act(async () => settle());
    expect(screen.getByRole('alert').textContent).toBe('ACCESS');
  });

  it('closes on Escape, but not while composing, nor while the rename form or a dialog is open', async () => {
    const { field, props } = show();
    const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    const form = Object.assign(document.createElement('section'), { className: 'inline-name' });
    document.body.append(form);
    escape();
    form.remove();
    const dialog = Object.assign(document.createElement('dialog'), { open: true });
    document.body.append(dialog);
    escape();
    dialog.remove();
    fireEvent.compositionStart(field);
    escape();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', isComposing: true }));
    expect(props.close).not.toHaveBeenCalled();
    fireEvent.compositionEnd(field);
    escape();
    expect(props.close).toHaveBeenCalledTimes(1);
  });
});

describe('hits', () => {
  it.each([
    { name: 'the term absent: plain', excerpt: '风从北方来', html: '风从北方来' },
    { name: 'the term twice: the first marked', excerpt: '甲雨乙雨丙', html: '甲<mark>雨</mark>乙雨丙' },
    { name: 'markup: literal text', excerpt: '<b>雨</b> &amp;', html: '&lt;b&gt;<mark>雨</mark>&lt;/b&gt; &amp;amp;' },
  ])('$name', async ({ excerpt, html }) => {
    const { field } = show();
    type(field, '雨');
    await wait(180);
    await answer(0, { total: 1, hits: [{ item: book('卷一/第一章.md'), at: 0, excerpt }] });
    const hit = document.querySelector<HTMLElement>('.search-hit')!;
    expect(hit.title).toBe('卷一/第一章.md');
    expect(hit.firstElementChild?.textContent).toBe('第一章.md');
    expect(hit.lastElementChild?.innerHTML).toBe(html);
  });
});

describe('scope', () => {
  it('starts "find" in the open manuscript; its closing searches the root again', async () => {
    const doc = book('vol/one.md');
    const { field, rerenderWith } = show({ scope: 'find', doc });
    const select = screen.getByRole('combobox', { name: '搜索范围' }) as HTMLSelectElement;
    expect([...select.options].map((o) => [o.value, o.text])).toEqual([
      ['root', '整部作品 · 文稿箱'],
      ['folder', '当前文件夹 · vol'],
      ['doc', '当前文稿'],
    ]);
    expect(select.value).toBe('doc');
    expect(screen.getByRole('heading').textContent).toBe('文内查找');
    type(field, '风');
    await wait(180);
    await answer(0, page(2, 0));
    rerenderWith({ doc: null });
    expect(select.value).toBe('root');
    await wait(180);
    expect(requests.map((r) => r.at)).toEqual([doc, book('')]);
    // A manuscript opened again does not take the scope back.
    rerenderWith({ doc });
    await wait(180);
    expect(select.value).toBe('root');
    expect(requests).toHaveLength(2);
  });

  it('searches the folder when it is chosen', async () => {
    const { field } = show({ en: true });
    expect(screen.getByRole('heading').textContent).toBe('Search manuscripts');
    type(field, 'wind');
    fireEvent.change(screen.getByRole('combobox', { name: 'Search scope' }), { target: { value: 'folder' } });
    await wait(180);
    expect(requests.map((r) => r.at)).toEqual([book('vol')]);
  });
});
