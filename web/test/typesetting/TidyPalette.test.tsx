import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Item } from '../../src/items';
import { invokeCommand } from '../../src/transport';
import { TidyPalette, type TidyPaletteProps } from '../../src/typesetting/TidyPalette';
import type { TidyResult } from '../../src/typesetting/tidy';
import { asSession, fakeSession, FakeTidyWorker, type FakeSession } from './fakes';

vi.mock('../../src/typesetting/startTidyWorker', async () => {
  const { FakeTidyWorker } = await import('./fakes');
  return { startTidyWorker: () => new FakeTidyWorker() as unknown as Worker };
});
vi.mock('../../src/transport', async (original) => ({
  ...(await original<typeof import('../../src/transport')>()),
  invokeCommand: vi.fn(),
}));

beforeEach(() => {
  FakeTidyWorker.started = [];
  vi.mocked(invokeCommand).mockReset();
});

// The folder's files as `tidy_read` answers them: revision, then the bytes.
function disk(files: Record<string, string>) {
  vi.mocked(invokeCommand).mockImplementation((async (name: string, args: { at: Item }) => {
    const text = files[args.at.rel];
    if (name !== 'tidy_read' || text === undefined) throw 'ACCESS';
    return new TextEncoder().encode(args.at.rel.padEnd(64, '-') + text).buffer;
  }) as typeof invokeCommand);
}

function show(session: FakeSession | null, props: Partial<TidyPaletteProps> = {}) {
  const all: TidyPaletteProps = {
    en: false,
    session: session && asSession(session),
    apply: vi.fn(() => true),
    folder: { members: () => [], apply: vi.fn(async () => undefined) },
    ...props,
  };
  return { props: all, view: render(<TidyPalette {...all} />) };
}

const latestWorker = () => FakeTidyWorker.started[FakeTidyWorker.started.length - 1]!;
const status = () => screen.getByRole('status').textContent;
const mode = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const applyButton = () => screen.getByRole<HTMLButtonElement>('button', { name: '应用' });

// Lets every read and worker request that is due happen, answering each
// request once.
const answered = new WeakMap<FakeTidyWorker, number>();
async function answerAll() {
  for (let i = 0; i < 20; i++) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    for (const worker of FakeTidyWorker.started) {
      if (worker.terminated || worker.requests.length === (answered.get(worker) ?? 0)) continue;
      answered.set(worker, worker.requests.length);
      act(() => void worker.answer());
    }
  }
}

describe('one manuscript', () => {
  it('previews the count and the first change as text, and applies it', async () => {
    const session = fakeSession('<i>"甲"</i> 与 "乙"', { anchor: 0 });
    const { props } = show(session);
    mode('引号转为“”');
    expect(status()).toBe('正在预览…');
    expect(latestWorker().requests).toEqual([{ source: '<i>"甲"</i> 与 "乙"', mode: 'curly', start: 1 }]);
    let result: TidyResult | undefined;
    act(() => {
      result = latestWorker().answer();
    });
    await act(async () => undefined);
    expect(status()).toBe('将修改 4 处');
    const example = document.querySelector('.tidy-example')!;
    expect(example.textContent).toBe('第 1 行 · <i>"甲"</i> 与 "乙" → <i>“甲"</i> 与 "乙"');
    expect(example.querySelector('i')).toBeNull();
    expect(example.querySelector('del')!.textContent).toBe('<i>"甲"</i> 与 "乙"');
    expect(latestWorker().terminated).toBe(true);
    fireEvent.click(applyButton());
    expect(props.apply).toHaveBeenCalledWith(asSession(session), session.view.state, result);
    expect(document.querySelector('.tidy-preview')).toBeNull();
  });

  it('asks for a refresh when the workbench finds the preview stale, and previews again', async () => {
    const session = fakeSession('a\n\n\n\nb', { anchor: 0 });
    show(session, { apply: vi.fn(() => false) });
    mode('清理多余空行');
    act(() => void latestWorker().answer());
    await act(async () => undefined);
    expect(document.querySelector('.tidy-example')!.textContent).toBe('第 3 行 · 相邻空行合并为一行');
    fireEvent.click(applyButton());
    expect(status()).toBe('文稿已变化或正在输入，请刷新预览。');
    expect(screen.queryByRole('button', { name: '应用' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '刷新预览' }));
    expect(FakeTidyWorker.started).toHaveLength(2);
    act(() => void latestWorker().answer());
    await act(async () => undefined);
    expect(status()).toBe('将修改 2 处');
  });

  it('previews again on a second click of the same mode, ending the first worker and ignoring it', async () => {
    show(fakeSession('"x"', { anchor: 0 }));
    mode('引号转为「」');
    const first = latestWorker();
    mode('引号转为「」');
    expect(first.terminated).toBe(true);
    expect(FakeTidyWorker.started).toHaveLength(2);
    expect(screen.getByRole('button', { name: '引号转为「」' }).getAttribute('aria-pressed')).toBe('true');
    act(() => void first.answer());
    await act(async () => undefined);
    expect(status()).toBe('正在预览…');
  });

  it('says when nothing needs changing and offers no apply', async () => {
    show(fakeSession('“甲”', { anchor: 0 }));
    mode('引号转为“”');
    act(() => void latestWorker().answer());
    await act(async () => undefined);
    expect(status()).toBe('没有需要整理的内容。');
    expect(applyButton().disabled).toBe(true);
  });

  it('shows a failed preview with a refresh', async () => {
    show(fakeSession('"x"', { anchor: 0 }));
    mode('引号转为“”');
    act(() => latestWorker().fail());
    await act(async () => undefined);
    expect(status()).toBe('预览失败，请重试。');
    expect(latestWorker().terminated).toBe(true);
    expect(screen.getByRole('button', { name: '刷新预览' })).toBeTruthy();
  });

  it.each(['0', '10000000', '1.5', ''])('refuses the start "%s" without starting a worker', (start) => {
    show(fakeSession('## 第一章', { anchor: 0 }));
    mode('章节号重排');
    fireEvent.change(screen.getByLabelText('起始章节号'), { target: { value: start } });
    expect(status()).toBe('请输入 1 至 9999999 的起始号。');
    expect(FakeTidyWorker.started.filter((w) => !w.terminated)).toEqual([]);
  });

  it('renumbers from the start typed', async () => {
    show(fakeSession('## 第三章\n## 第5节', { anchor: 0 }));
    mode('章节号重排');
    fireEvent.change(screen.getByLabelText('起始章节号'), { target: { value: '9' } });
    expect(latestWorker().requests).toEqual([{ source: '## 第三章\n## 第5节', mode: 'renumber', start: 9 }]);
    act(() => void latestWorker().answer());
    await act(async () => undefined);
    expect(document.querySelector('.tidy-example del')!.textContent).toBe('## 第三章');
    expect(document.querySelector('.tidy-example ins')!.textContent).toBe('## 第9章');
  });

  it('ends the worker when the palette goes, and is disabled without a manuscript', () => {
    const { view } = show(fakeSession('"x"', { anchor: 0 }));
    mode('引号转为“”');
    view.unmount();
    expect(latestWorker().terminated).toBe(true);
    show(null);
    expect(screen.getByRole('group', { name: '排版整理' })).toHaveProperty('disabled', true);
  });
});

describe('a folder', () => {
  const members: Item[] = ['book/a.md', 'book/b.md', 'book/sub/c.md'].map((rel) => ({ root: 'managed', rel }));
  const files = { 'book/a.md': '## 第10章\n## 第11章', 'book/b.md': '序', 'book/sub/c.md': '## 第一章\n## 第二章\n## 第三章' };

  async function folderPreview(apply: TidyPaletteProps['folder']['apply']) {
    disk(files);
    const session = fakeSession('## 第10章\n## 第11章', { anchor: 0 }, {}, members[0]);
    const { props } = show(session, { folder: { members: () => members, apply } });
    mode('章节号重排');
    act(() => void latestWorker().answer());
    await act(async () => undefined);
    fireEvent.change(screen.getByLabelText('起始章节号'), { target: { value: '10' } });
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'folder' } });
    expect(screen.getByText('按目录顺序编号。应用前会在作品文件夹保存备份。')).toBeTruthy();
    await answerAll();
    return { session, props };
  }

  it('saves first, numbers on across the files in tree order and applies the chapters', async () => {
    const apply = vi.fn(async () => undefined);
    const { session } = await folderPreview(apply);
    expect(session.flush).toHaveBeenCalled();
    const worker = latestWorker();
    expect(worker.requests.map((r) => r.start)).toEqual([10, 12, 12]);
    expect(vi.mocked(invokeCommand).mock.calls.map(([name, args]) => [name, (args as { at: Item }).at.rel])).toEqual([
      ['tidy_read', 'book/a.md'],
      ['tidy_read', 'book/b.md'],
      ['tidy_read', 'book/sub/c.md'],
    ]);
    expect(status()).toBe('将修改 3 处');
    expect(document.querySelector('.tidy-example')!.textContent).toBe('book/sub/c.md · 第 1 行 · ## 第一章 → ## 第12章');
    fireEvent.click(applyButton());
    const [, state, chapters] = apply.mock.calls[0] as unknown as [unknown, unknown, unknown];
    expect(state).toBe(session.view.state);
    expect(chapters).toEqual([
      { at: members[0], revision: 'book/a.md'.padEnd(64, '-'), edits: [] },
      { at: members[1], revision: 'book/b.md'.padEnd(64, '-'), edits: [] },
      {
        at: members[2],
        revision: 'book/sub/c.md'.padEnd(64, '-'),
        edits: [
          { from: 4, to: 5, text: '12' },
          { from: 11, to: 12, text: '13' },
          { from: 18, to: 19, text: '14' },
        ],
      },
    ]);
    await act(async () => undefined);
    expect(document.querySelector('.tidy-preview')).toBeNull();
  });

  it.each([
    ['RECOVERY_REQUIRED: rollback failed', '其他程序同时修改了稿件，请核对作品目录中的 .novel/renumber-history 备份。'],
    ['CONFLICT', '文稿、目录或写入权限已变化，请核对后刷新预览。'],
  ])('shows the failure "%s" and clears the preview; disabled while applying', async (failure, message) => {
    let fail: (reason: string) => void = () => undefined;
    const apply = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    await folderPreview(apply);
    fireEvent.click(applyButton());
    expect(screen.getByRole('group', { name: '排版整理' })).toHaveProperty('disabled', true);
    await act(async () => fail(failure));
    expect(status()).toBe(message);
    expect(document.querySelector('.tidy-example')).toBeNull();
    expect(screen.getByRole('group', { name: '排版整理' })).toHaveProperty('disabled', false);
    expect(screen.getByRole('button', { name: '刷新预览' })).toBeTruthy();
  });

  it('fails the preview when a file cannot be read', async () => {
    disk({ 'book/a.md': '' });
    show(fakeSession('', { anchor: 0 }), { folder: { members: () => members, apply: vi.fn() } });
    mode('章节号重排');
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'folder' } });
    await answerAll();
    expect(status()).toBe('预览失败，请重试。');
  });
});
