// The page preview as a writer sees it, over a fake core and an open
// manuscript with a real editor state, with fake timers and a stage of a
// size the test sets.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { withBandValue, noBands } from '../../src/editor/bands';
import { justifyUnits } from '../../src/preview/justify';
import { pageGap } from '../../src/preview/paper';
import { WordPreview } from '../../src/preview/WordPreview';
import { invokeCommand } from '../../src/transport';
import type { RangeReader } from '../../src/workbench/slots';
import type { PageStyle } from '../../src/workbench/pageStyle';
import type { PreviewTarget } from '../../src/workbench/viewState';
import { a4, FakeManuscript, pageUnits, PreviewCore } from './fakes';

vi.mock('../../src/transport', async (original) => ({
  ...(await original<typeof import('../../src/transport')>()),
  invokeCommand: vi.fn(),
}));
vi.mock('../../src/preview/justify', async (original) => {
  const real = await original<typeof import('../../src/preview/justify')>();
  return { justifyUnits: vi.fn(real.justifyUnits) };
});

const defaultStyle: PageStyle = { size: 19, leading: 1.85, gap: 0, width: 720, indent: 0, align: 'left' };

let core: PreviewCore;
let stage: { width: number; height: number };
const observers = new Set<() => void>();

class StageObserver {
  private readonly notify: () => void;
  constructor(callback: ResizeObserverCallback) {
    this.notify = () => callback([], this as unknown as ResizeObserver);
  }
  observe(): void {
    observers.add(this.notify);
    queueMicrotask(this.notify);
  }
  disconnect(): void {
    observers.delete(this.notify);
  }
  unobserve(): void {}
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  core = new PreviewCore();
  stage = { width: 900, height: 700 };
  vi.mocked(invokeCommand).mockImplementation(((name: string, args: Record<string, unknown>) =>
    core.invoke(name, args)) as typeof invokeCommand);
  vi.stubGlobal('ResizeObserver', StageObserver);
  const size = (dimension: 'width' | 'height') =>
    function (this: HTMLElement) {
      return this.classList.contains('word-stage') ? stage[dimension] : 0;
    };
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(size('width'));
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(size('height'));
  vi.mocked(justifyUnits).mockClear();
});

afterEach(() => {
  // Unmounted while the fake core still answers: leaving releases the job.
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  observers.clear();
});

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

interface Shown {
  manuscript: FakeManuscript;
  rangeReader: { current: RangeReader | null };
  editAt: ReturnType<typeof vi.fn>;
  rerender(changes: { style?: Partial<PageStyle>; target?: PreviewTarget | null }): void;
  unmount(): void;
}

function show(caret = 0, style: PageStyle = defaultStyle): Shown {
  const manuscript = new FakeManuscript(core.count, caret);
  const rangeReader: { current: RangeReader | null } = { current: null };
  const editAt = vi.fn();
  let props = { style, target: null as PreviewTarget | null };
  const element = () => (
    <WordPreview
      session={manuscript.asSession()}
      target={props.target}
      rangeReader={rangeReader}
      style={props.style}
      editAt={editAt}
      en={false}
    />
  );
  const view = render(element());
  return {
    manuscript,
    rangeReader,
    editAt,
    rerender(changes) {
      props = { style: { ...props.style, ...changes.style }, target: changes.target === undefined ? props.target : changes.target };
      view.rerender(element());
    },
    unmount: () => view.unmount(),
  };
}

// Shown, laid out and with the first window's rows drawn.
async function ready(caret = 0, style: PageStyle = defaultStyle): Promise<Shown> {
  const shown = show(caret, style);
  await settle(100);
  await settle();
  expect(document.querySelector('.word-preview')!.getAttribute('data-ready')).toBe('true');
  return shown;
}

const stageElement = () => document.querySelector<HTMLElement>('.word-stage')!;
const frames = () => [...document.querySelectorAll('.paper-frame')].map((frame) => Number(frame.getAttribute('data-page')));
const field = () => screen.getByRole<HTMLInputElement>('textbox', { name: '跳转到页' });
const zoomShown = () => screen.getByRole('status', { name: '页面缩放' }).textContent;
const tokens = (name: string) => core.named(name).map((call) => call.args['token']);
const rowOf = (from: number) => document.querySelector<HTMLElement>(`.paper-line[data-from="${from}"]`)!;
// The scale on a 900 px stage fitting the page width, and its page pitch.
const fitted = (900 - 32) / a4.width;
const pitch = a4.height * fitted + pageGap;

describe('preparation', () => {
  it('saves, then lays out once 100 ms after a burst of layout changes, releasing the token it replaced', async () => {
    const shown = show();
    shown.manuscript.savedRevision = 'r2';
    await settle(99);
    expect(core.named('prepare_word')).toHaveLength(0);
    await settle(1);
    expect(shown.manuscript.flushes).toBe(1);
    const [first] = core.named('prepare_word');
    expect(first!.args).toEqual({
      at: { root: 'managed', rel: 'book.md' },
      revision: 'r2',
      token: expect.stringMatching(/^[0-9a-f-]{36}$/),
      style: { size: 19, leading: 1.85, gap: 0, width: 720, indent: 0 },
    });
    await settle();

    for (const size of [20, 21, 22]) {
      shown.rerender({ style: { size } });
      await settle(60);
    }
    await settle(100);
    const prepared = core.named('prepare_word');
    expect(prepared).toHaveLength(2);
    expect(prepared[1]!.args['style']).toMatchObject({ size: 22 });
    expect(prepared[1]!.args['token']).not.toBe(first!.args['token']);
    expect(tokens('release_word')).toEqual([first!.args['token']]);
    expect(core.calls.map((call) => call.name).indexOf('release_word')).toBeLessThan(core.calls.indexOf(prepared[1]!));
  });

  it('lays out again for passage settings and Retry, not for the alignment or a selection', async () => {
    const shown = await ready();
    shown.rerender({ style: { align: 'justify' } });
    act(() => shown.manuscript.select(5, 9));
    await settle(200);
    expect(core.named('prepare_word')).toHaveLength(1);
    act(() => shown.manuscript.setBands(withBandValue(noBands, 'indent', 0, 50, 2)));
    await settle(100);
    expect(core.named('prepare_word')).toHaveLength(2);
  });

  it('releases the job in flight when the view goes away and sends nothing before the delay', async () => {
    const early = show();
    await settle(50);
    early.unmount();
    await settle(200);
    expect(core.calls).toEqual([]);

    const release = core.hold('prepare_word');
    const shown = show();
    await settle(100);
    shown.unmount();
    release();
    await settle();
    expect(tokens('release_word')).toEqual(tokens('prepare_word'));
    expect(core.named('word_pages')).toHaveLength(0);
  });
  it('drops the answer of a preparation replaced while it ran, and releases it', async () => {
    const release = core.hold('prepare_word');
    const shown = show();
    await settle(100);
    shown.rerender({ style: { size: 24 } });
    await settle(100);
    await settle();
    release();
    await settle();
    const [first, second] = tokens('prepare_word');
    expect(tokens('release_word')).toEqual([first]);
    expect(new Set(tokens('word_pages'))).toEqual(new Set([second]));
    expect(document.querySelector('.word-preview')!.getAttribute('data-ready')).toBe('true');
  });
});

describe('pages', () => {
  it('open at the page holding the caret and fetch the window from the page before it', async () => {
    await ready(12 * pageUnits + 34);
    // The stage's bottom lies in page 12 still: pages 11 to 14.
    expect(core.named('word_pages').at(-1)!.args).toMatchObject({ first: 11, count: 4 });
    expect(frames()).toEqual([12, 13, 14, 15]);
    expect(field().value).toBe('13');
    expect(stageElement().scrollTop).toBeCloseTo(12 * pitch, 6);
    expect(screen.getByRole('article', { name: '第 13 页' }).textContent).toContain('第13页');
    // The desk holds every page, with room to bring the last one to the top.
    expect(Number.parseFloat(document.querySelector<HTMLElement>('.word-desk')!.style.height)).toBeCloseTo(40 * pitch + 32, 6);
  });

  it('never frame more than 16 pages however tall the stage', async () => {
    core.count = 60;
    localStorage.setItem('velloma11.wordZoom', '0.25');
    stage = { width: 900, height: 6000 };
    await ready();
    expect(frames()).toHaveLength(16);
    expect(core.named('word_pages').at(-1)!.args).toMatchObject({ first: 0, count: 16 });
  });

  it('draw row text as text, an empty row as a no-break space and a rule as a separator', async () => {
    const rows = core.rows;
    core.rows = (index) => [
      { ...rows(index)[0]!, text: '<b>不是粗体</b>' },
      { ...rows(index)[0]!, text: '', from: index * pageUnits + 20 },
      { ...rows(index)[0]!, text: '', rule: true, from: index * pageUnits + 21 },
    ];
    await ready();
    const lines = [...document.querySelectorAll('[data-page="1"] .paper-line')];
    expect(lines.map((line) => line.textContent)).toEqual(['<b>不是粗体</b>', '\u00a0', '']);
    expect(lines[0]!.querySelector('b')).toBeNull();
    expect(lines[2]!.querySelector('hr.paper-rule')).not.toBeNull();
  });

  it('keep the pages drawn while a new window loads, and drop the answer of an earlier window', async () => {
    await ready();
    const drawn = () => frames().filter((page) => document.querySelector(`[data-page="${page}"] .paper-line`));
    const next = screen.getByRole('button', { name: '下一页' });
    const release = core.hold('word_pages');
    fireEvent.click(next);
    await settle();
    expect([frames(), drawn()]).toEqual([[1, 2, 3, 4], [1, 2, 3]]);
    fireEvent.click(next);
    await settle();
    expect([frames(), drawn()]).toEqual([[2, 3, 4, 5], [2, 3, 4, 5]]);
    release();
    await settle();
    expect(drawn()).toEqual([2, 3, 4, 5]);
  });

  it('ignore a cancelled fetch of rows, and show any other failure until Retry', async () => {
    core.failNext('word_pages', 'PREVIEW_CANCELLED');
    show();
    await settle(100);
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('.word-preview')!.getAttribute('aria-busy')).toBe('true');
  });

  it.each([
    ['a failed save, by the error table', 'flush', 'CONFLICT', '磁盘上的原稿已发生变化。当前修改仍保留在编辑区。'],
    ['a failed layout, unchanged', 'prepare_word', 'WORD_LINE_BREAK', 'WORD_LINE_BREAK'],
    ['a failed fetch of rows', 'word_pages', 'UNKNOWN_ROOT', 'UNKNOWN_ROOT'],
  ])('show %s with Retry', async (_name, where, text, message) => {
    const shown = show();
    if (where === 'flush') shown.manuscript.flushFailure = text;
    else core.failNext(where, text);
    await settle(100);
    await settle();
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe(`预览读取失败。 ${message} 重试`);
    expect(document.querySelector('.word-preview')!.getAttribute('aria-busy')).toBe('false');
    expect(screen.getByRole('button', { name: '编辑此处原文' })).toHaveProperty('disabled', true);

    shown.manuscript.flushFailure = null;
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await settle(100);
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('.word-preview')!.getAttribute('data-ready')).toBe('true');
  });
});

describe('navigation', () => {
  it('goes to the typed page, and puts back a field that is not a number', async () => {
    await ready();
    act(() => field().focus());
    fireEvent.change(field(), { target: { value: '7' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(document.activeElement).not.toBe(field());
    expect(field().value).toBe('7');
    expect(stageElement().scrollTop).toBeCloseTo(6 * pitch, 6);
    expect(core.named('word_pages').at(-1)!.args).toMatchObject({ first: 5 });

    act(() => field().focus());
    fireEvent.change(field(), { target: { value: '7a' } });
    act(() => field().blur());
    expect(field().value).toBe('7');
  });

  it('turns pages with the arrow keys and the buttons, within the manuscript', async () => {
    core.count = 3;
    await ready();
    const previous = screen.getByRole('button', { name: '上一页' });
    const next = screen.getByRole('button', { name: '下一页' });
    expect([previous, next].map((button) => (button as HTMLButtonElement).disabled)).toEqual([true, false]);
    fireEvent.keyDown(stageElement(), { key: 'ArrowRight' });
    fireEvent.click(next);
    await settle();
    expect(field().value).toBe('3');
    expect([previous, next].map((button) => (button as HTMLButtonElement).disabled)).toEqual([false, true]);
    fireEvent.keyDown(stageElement(), { key: 'ArrowLeft' });
    await settle();
    expect(field().value).toBe('2');
    expect(screen.getByText('/ 3')).toBeTruthy();
  });

  it('sets the page from scrolling and keeps it at the top when the display changes', async () => {
    await ready();
    stageElement().scrollTop = 5 * pitch + 300;
    fireEvent.scroll(stageElement());
    await settle();
    expect(field().value).toBe('6');
    fireEvent.click(screen.getByRole('button', { name: '连续' }));
    await settle();
    expect(localStorage.getItem('velloma11.wordDisplay')).toBe('"continuous"');
    expect(document.querySelector('.word-preview')!.getAttribute('data-display')).toBe('continuous');
    // In the strip page 5 begins 5000 px down.
    expect(stageElement().scrollTop).toBeCloseTo(5000 * fitted, 6);
    expect(field().value).toBe('6');
  });
});

describe('zoom', () => {
  it('steps from the scale on screen: "＋" from a fitted 87% gives 100%', async () => {
    stage = { width: 0.87 * a4.width + 32, height: 700 };
    await ready();
    expect(zoomShown()).toBe('87%');
    const list = screen.getByRole<HTMLSelectElement>('combobox', { name: '缩放方式' });
    expect(list.value).toBe('width');
    fireEvent.click(screen.getByRole('button', { name: '放大页面' }));
    expect(zoomShown()).toBe('100%');
    expect(localStorage.getItem('velloma11.wordZoom')).toBe('1');
    expect(list.value).toBe('manual');
    fireEvent.change(list, { target: { value: 'page' } });
    expect(localStorage.getItem('velloma11.wordZoom')).toBe('"page"');
    expect(zoomShown()).toBe(`${Math.round(((700 - 32) / a4.height) * 100)}%`);
  });

  it.each([
    ['3', 'width', '109%', false],
    ['"wide"', 'width', '109%', false],
    ['0.5', 'manual', '50%', false],
    ['0.25', 'manual', '25%', true],
  ])('opens a stored zoom of %s as %s at %s', async (stored, choice, shownZoom, outDisabled) => {
    localStorage.setItem('velloma11.wordZoom', stored);
    show();
    await settle();
    expect(screen.getByRole<HTMLSelectElement>('combobox', { name: '缩放方式' }).value).toBe(choice);
    expect(zoomShown()).toBe(shownZoom);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: '缩小页面' }).disabled).toBe(outDisabled);
  });
});

describe('the way back to the text', () => {
  // The text nodes of "Hello world" on a page: "Hello " and the bold "world".
  const helloWorld = (page: number) => {
    const row = rowOf(page * pageUnits + 10);
    return [row.firstChild!.firstChild!, row.lastChild!.firstChild!] as const;
  };
  const select = (anchor: Node, anchorOffset: number, focus: Node, focusOffset: number) => {
    document.getSelection()!.setBaseAndExtent(anchor, anchorOffset, focus, focusOffset);
    fireEvent(document, new Event('selectionchange'));
  };

  it('maps a selection on a page into the editor, either way round', async () => {
    const shown = await ready();
    const [hello, world] = helloWorld(0);
    // "He|llo " to "wor|ld": the bold run starts at 18 in the manuscript.
    select(hello, 2, world, 3);
    expect(shown.manuscript.selection).toEqual({ anchor: 12, head: 21 });
    select(world, 3, hello, 2);
    expect(shown.manuscript.selection).toEqual({ anchor: 21, head: 12 });
    expect(shown.rangeReader.current!()).toEqual({ anchor: 21, head: 12 });
  });

  it('keeps the edge of two runs with the run that a selection ends in', async () => {
    const shown = await ready();
    const [hello, world] = helloWorld(0);
    select(hello, 0, hello, 6);
    expect(shown.manuscript.selection).toEqual({ anchor: 10, head: 16 });
    select(world, 0, world, 0);
    expect(shown.manuscript.selection).toEqual({ anchor: 18, head: 18 });
  });

  it('answers the range chosen on the current page, the caret there, or the page start', async () => {
    const before = show(50);
    expect(before.rangeReader.current!()).toBeNull();
    before.unmount();

    const shown = await ready(50);
    shown.manuscript.select(40, 60);
    expect(shown.rangeReader.current!()).toEqual({ anchor: 40, head: 60 });
    shown.manuscript.select(40, 560);
    expect(shown.rangeReader.current!()).toEqual({ anchor: 0, head: 0 });
    fireEvent.keyDown(stageElement(), { key: 'Enter' });
    expect(shown.editAt).toHaveBeenCalledWith(0);
    fireEvent.click(screen.getByRole('button', { name: '编辑此处原文' }));
    expect(shown.editAt).toHaveBeenCalledTimes(2);
  });

  it('forgets the range chosen on a page when the page changes', async () => {
    const shown = await ready();
    const [hello] = helloWorld(0);
    select(hello, 0, hello, 3);
    expect(shown.rangeReader.current!()).toEqual({ anchor: 10, head: 13 });
    document.getSelection()!.removeAllRanges();
    fireEvent.click(screen.getByRole('button', { name: '下一页' }));
    await settle();
    // The editor's selection lies on the first page: the second page's start.
    expect(shown.rangeReader.current!()).toEqual({ anchor: pageUnits, head: pageUnits });
  });

  it('keeps the caret on a release beside the rows', async () => {
    const shown = await ready();
    shown.manuscript.select(5, 9);
    document.getSelection()!.removeAllRanges();
    fireEvent.pointerUp(document.querySelector('.word-desk')!);
    expect(shown.manuscript.selection).toEqual({ anchor: 9, head: 9 });
    expect(shown.rangeReader.current!()).toEqual({ anchor: 9, head: 9 });
  });

  it('goes back to the text at the double-clicked spot, or at the row start', async () => {
    const shown = await ready();
    const [hello, world] = helloWorld(0);
    select(world, 1, world, 3);
    fireEvent.doubleClick(world.parentElement!);
    expect(shown.editAt).toHaveBeenLastCalledWith(19);
    document.getSelection()!.removeAllRanges();
    fireEvent.doubleClick(rowOf(0));
    expect(shown.editAt).toHaveBeenLastCalledWith(0);
    expect(hello.textContent).toBe('Hello ');
  });

  it('sends no offset of a layout older than the manuscript', async () => {
    const shown = await ready();
    shown.manuscript.select(3);
    shown.manuscript.revision = 'r9';
    const [hello] = helloWorld(0);
    select(hello, 1, hello, 4);
    fireEvent.doubleClick(hello.parentElement!);
    expect(shown.manuscript.selection).toEqual({ anchor: 3, head: 3 });
    expect(shown.editAt).not.toHaveBeenCalled();
    expect(shown.rangeReader.current!()).toBeNull();
  });

  it('shows a jump target: its page first, then its row at the top, chosen', async () => {
    const shown = await ready();
    shown.rerender({ target: { at: shown.manuscript.at, from: 20 * pageUnits + 5 } });
    await settle();
    await settle();
    expect(field().value).toBe('21');
    // The first row at or after the offset is the second of page 20.
    expect(stageElement().scrollTop).toBeCloseTo(20 * pitch + 99.8 * fitted, 6);
    expect(shown.rangeReader.current!()).toEqual({ anchor: 2010, head: 2010 });
  });
});

describe('rows', () => {
  it('spread a justified row unit by unit, and are drawn again only when that changes', async () => {
    const shown = await ready(0, { ...defaultStyle, align: 'justify' });
    const row = rowOf(10);
    expect(row.getAttribute('data-align')).toBe('justify');
    expect([...row.children].map((unit) => unit.textContent)).toEqual(['Hello ', 'world']);
    expect(row.lastElementChild!.querySelector('span')!.style.fontWeight).toBe('700');
    const drawn = vi.mocked(justifyUnits).mock.calls.length;
    expect(drawn).toBeGreaterThan(0);

    fireEvent.click(screen.getByRole('button', { name: '放大页面' }));
    fireEvent.click(screen.getByRole('button', { name: '下一页' }));
    await settle();
    // The pages that stayed in the window kept their rows.
    expect(vi.mocked(justifyUnits).mock.calls.length).toBe(drawn + 1);

    shown.rerender({ style: { align: 'left' } });
    expect(rowOf(10).getAttribute('data-align')).toBe('left');
    expect([...rowOf(10).childNodes].map((node) => node.textContent)).toEqual(['Hello ', 'world']);
    expect(rowOf(10).style.textAlign).toBe('left');
  });
});
