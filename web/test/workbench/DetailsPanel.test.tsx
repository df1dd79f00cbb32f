// The details panel, the scope picker and the export choices as a writer
// sees them.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DetailsPanel } from '../../src/workbench/DetailsPanel';
import { ExportChoices } from '../../src/workbench/ExportChoices';
import { ScopePicker } from '../../src/workbench/ScopePicker';
import { emptyAnalysis } from '../../src/workspace/workspace';
import { installFakeLayout } from '../components/fakeLayout';
import { makeTree } from '../workspace/fakeRoad';

beforeEach(() => installFakeLayout());
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const doc = { root: 'managed', rel: 'a.md' };
const analysis = {
  words: 24_001,
  characters: 1_234_567,
  lines: 9,
  headings: [
    { from: 0, line: 1, level: 1 as const, title: '第一卷' },
    { from: 40, line: 5, level: 2 as const, title: '第一章' },
  ],
};

describe('DetailsPanel', () => {
  it('shows the counts grouped, the reading time and the outline, which jumps', () => {
    const jump = vi.fn();
    render(<DetailsPanel title="远行" analysis={analysis} en={false} doc={doc} jump={jump} open={() => undefined} />);
    expect(screen.getByRole('heading', { name: '远行' })).toBeTruthy();
    expect(document.querySelector('.word-total')?.textContent).toBe('24,001字');
    expect(screen.getByText('1,234,567')).toBeTruthy();
    expect(screen.getByText('1 小时 1 分钟')).toBeTruthy();
    fireEvent.click(screen.getByTitle('第一章'));
    expect(jump).toHaveBeenCalledWith(40);
  });

  it('with no manuscript: dashes, only the chapters and the book outline enabled, the hint', () => {
    render(<DetailsPanel title="作品详情" analysis={emptyAnalysis} en={false} doc={null} jump={() => undefined} open={() => undefined} />);
    expect(screen.getAllByText('—')).toHaveLength(3);
    const enabled = [...document.querySelectorAll<HTMLButtonElement>('.detail-actions button, .split-trigger')]
      .filter((button) => !button.disabled)
      .map((button) => button.dataset['action']);
    expect(enabled).toEqual(['manage', 'atlas']);
    expect(screen.getByText('可用 #、## 或「第一章 章名」标记卷章。')).toBeTruthy();
  });

  it('never enables the history, titled as planned, and runs the others by name', () => {
    const open = vi.fn();
    render(<DetailsPanel title="x" analysis={analysis} en doc={doc} jump={() => undefined} open={open} />);
    const history = document.querySelector<HTMLButtonElement>('[data-action="history"]')!;
    expect(history.disabled).toBe(true);
    expect(history.title).toBe('Chapter history is planned for Phase 2');
    fireEvent.click(screen.getByRole('button', { name: 'Chapter map' }));
    fireEvent.click(screen.getByRole('button', { name: 'Preview split' }));
    expect(open.mock.calls).toEqual([['chapter'], ['split']]);
  });

  it('remembers folding across mounts but not the outline filling the column', () => {
    const props = { title: 'x', analysis, en: false, doc, jump: () => undefined, open: () => undefined };
    const first = render(<DetailsPanel {...props} />);
    fireEvent.click(screen.getByRole('button', { name: '当前文稿' }));
    fireEvent.click(screen.getByRole('button', { name: '大纲占满中栏' }));
    expect(document.querySelector('.legacy-detail')?.getAttribute('data-outline-only')).toBe('true');
    expect(screen.getByRole('button', { name: '还原中栏' }).getAttribute('aria-pressed')).toBe('true');
    first.unmount();
    render(<DetailsPanel {...props} />);
    const panel = document.querySelector('.legacy-detail')!;
    expect(panel.getAttribute('data-folded')).toBe('true');
    expect(panel.getAttribute('data-outline-only')).toBe('false');
    expect(screen.getByRole('button', { name: '当前文稿' }).getAttribute('aria-expanded')).toBe('false');
    expect(localStorage.getItem('velloma11.detailFolded')).toBe('true');
  });
});

describe('ScopePicker', () => {
  const tree = makeTree(['managed', 'vol/'], ['away', 'x/']);
  tree.roots[1]!.online = false;

  it('chooses an online folder and keeps an offline root listed but not chosen', () => {
    const select = vi.fn();
    render(<ScopePicker dir={{ root: 'managed', rel: '' }} tree={tree} select={select} en={false} />);
    const list = screen.getByRole('combobox', { name: '切换文稿箱或文件夹' });
    const options = within(list).getAllByRole('option') as HTMLOptionElement[];
    expect(options.map((option) => [option.textContent, option.disabled])).toEqual([
      ['文稿箱', false],
      ['文稿箱 / vol', false],
      ['away', true],
      ['away / x', true],
    ]);
    fireEvent.change(list, { target: { value: '["managed","vol"]' } });
    expect(select).toHaveBeenCalledWith({ root: 'managed', rel: 'vol' });
  });
});

describe('ExportChoices', () => {
  const dir = { root: 'managed', rel: 'vol' };

  it('starts on the manuscript as DOCX, sent as "doc"', () => {
    const run = vi.fn();
    render(<ExportChoices doc={doc} dir={dir} en={false} run={run} busy={false} />);
    fireEvent.click(screen.getByRole('button', { name: '导出…' }));
    expect(run).toHaveBeenCalledWith(doc, 'doc');
  });

  it('exports the folder as PDF when chosen', () => {
    const run = vi.fn();
    render(<ExportChoices doc={doc} dir={dir} en run={run} busy={false} />);
    fireEvent.change(screen.getByRole('combobox', { name: 'Scope' }), { target: { value: 'folder' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Format' }), { target: { value: 'pdf' } });
    fireEvent.click(screen.getByRole('button', { name: 'Export…' }));
    expect(run).toHaveBeenCalledWith(dir, 'pdf');
  });

  it('offers only the folder without a manuscript, and waits while busy', () => {
    render(<ExportChoices doc={null} dir={dir} en={false} run={() => undefined} busy />);
    expect(within(screen.getByRole('combobox', { name: '导出范围' })).getAllByRole('option').map((o) => o.textContent)).toEqual([
      '当前文件夹',
    ]);
    expect((screen.getByRole('button', { name: '导出…' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
