import { undo } from '@codemirror/commands';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { TypesettingRanges } from '../../src/editor/bands';
import { TypesettingRanges as RangesField } from '../../src/editor/typesettingRanges';
import { defaultPreferences, type Preferences } from '../../src/preferences';
import { TypesettingPanel } from '../../src/typesetting/TypesettingPanel';
import type { TypesettingPanelProps } from '../../src/workbench/slots';
import { asSession, fakeSession, FakeTidyWorker, type FakeSession } from './fakes';

vi.mock('../../src/typesetting/startTidyWorker', async () => {
  const { FakeTidyWorker } = await import('./fakes');
  return { startTidyWorker: () => new FakeTidyWorker() as unknown as Worker };
});

// Two paragraphs: "第一段文字" [0, 5) with its break, "第二段" [6, 9).
const text = '第一段文字\n第二段\n';

function show(session: FakeSession | null, props: Partial<TypesettingPanelProps> = {}, prefs: Partial<Preferences> = {}) {
  const all: TypesettingPanelProps = {
    prefs: { ...defaultPreferences, ...prefs },
    session: session && asSession(session),
    change: vi.fn(),
    close: vi.fn(),
    editingText: true,
    enabled: session !== null,
    folderTidy: { members: () => [], apply: vi.fn(async () => undefined) },
    applyTidy: vi.fn(() => true),
    apply: vi.fn(),
    ...props,
  };
  const view = render(<TypesettingPanel {...all} />);
  return { props: all, view };
}

const bands = (session: FakeSession) => session.view.state.field(RangesField);
const field = (name: string) => screen.getByLabelText<HTMLInputElement>(`${name}数值`);

function typeInto(input: HTMLInputElement, value: string) {
  fireEvent.focus(input);
  fireEvent.change(input, { target: { value } });
  fireEvent.blur(input);
}

describe('the layout values', () => {
  it('without a selection changes the page defaults and adds no band', () => {
    const session = fakeSession(text, { anchor: 2 });
    const { props } = show(session);
    fireEvent.change(screen.getByRole('slider', { name: '字号' }), { target: { value: '22' } });
    fireEvent.click(screen.getByLabelText('两端对齐'));
    expect(vi.mocked(props.change).mock.calls).toEqual([[{ size: 22 }], [{ align: 'justify' }]]);
    expect(session.transactions).toEqual([]);
    expect(screen.getByText('页面默认排版')).toBeTruthy();
  });

  it('without an open manuscript shows and changes the defaults', () => {
    const { props } = show(null, {}, { leading: 2 });
    expect(field('行距').value).toBe('2');
    typeInto(field('行距'), '2.2');
    expect(props.change).toHaveBeenCalledWith({ leading: 2.2 });
  });

  it('sets line height over the whole paragraph with its break, and font size over the selection only', () => {
    const session = fakeSession(text, { anchor: 1, head: 3 });
    show(session);
    expect(screen.getByText('已选文字 · 段落排版')).toBeTruthy();
    typeInto(field('行距'), '2.2');
    typeInto(field('字号'), '22');
    expect(bands(session)).toEqual({ size: [{ from: 1, to: 3, value: 22 }], leading: [{ from: 0, to: 6, value: 2.2 }] });
    expect(session.transactions.map((tr) => tr.isUserEvent('input.format'))).toEqual([true, true]);
    expect(field('行距').value).toBe('2.2');
  });

  it('undoes one change in one step', () => {
    const session = fakeSession(text, { anchor: 1, head: 3 }, { gap: [{ from: 6, to: 10, value: 4 }] });
    show(session);
    fireEvent.click(screen.getByLabelText('增大段距'));
    expect(bands(session)).toEqual({ gap: [{ from: 0, to: 6, value: 1 }, { from: 6, to: 10, value: 4 }] });
    act(() => {
      undo({ state: session.view.state, dispatch: (tr) => session.view.dispatch(tr) });
    });
    expect(bands(session)).toEqual({ gap: [{ from: 6, to: 10, value: 4 }] });
    expect(field('段距').value).toBe('0');
  });

  it.each([
    ['the top of the range', { leading: [{ from: 0, to: 6, value: 2.8 }] }],
    ['the bottom of the range', { leading: [{ from: 0, to: 6, value: 1.3 }] }],
  ])('shows a mixed selection at %s with both steps enabled', (_name, ranges: TypesettingRanges) => {
    show(fakeSession(text, { anchor: 1, head: 8 }, ranges));
    expect([field('行距').value, field('行距').placeholder]).toEqual(['', '—']);
    expect((screen.getByLabelText('减小行距') as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByLabelText('增大行距') as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ['composing', (s: FakeSession) => (s.inComposition = true)],
    ['the editor composes', (s: FakeSession) => (s.view.composing = true)],
    ['frozen', (s: FakeSession) => (s.frozen = true)],
  ])('changes nothing while %s', (_name, hold) => {
    const session = fakeSession(text, { anchor: 1, head: 3 }, { size: [{ from: 0, to: 5, value: 22 }] });
    hold(session);
    const { props } = show(session);
    typeInto(field('字号'), '30');
    fireEvent.click(screen.getByLabelText('居中对齐'));
    fireEvent.click(screen.getByRole('button', { name: '恢复默认' }));
    expect(session.transactions).toEqual([]);
    expect(props.change).not.toHaveBeenCalled();
  });

  it('follows the selection through the session’s listeners and rebuilds the fields, dropping typing', () => {
    const session = fakeSession(text, { anchor: 2 }, { leading: [{ from: 6, to: 10, value: 2.5 }] });
    show(session);
    expect(field('行距').value).toBe('1.85');
    fireEvent.change(field('字号'), { target: { value: '3' } });
    act(() => session.view.dispatch({ selection: { anchor: 7, head: 8 } }));
    expect(field('行距').value).toBe('2.5');
    expect(field('字号').value).toBe('19');
    expect(screen.getByText('已选文字 · 段落排版')).toBeTruthy();
  });
});

describe('alignment', () => {
  it('is pressed only when not mixed, and a click sets a band', () => {
    const session = fakeSession(text, { anchor: 1, head: 3 }, { align: [{ from: 0, to: 6, value: 2 }] });
    const { view } = show(session);
    const pressed = () =>
      within(screen.getByRole('group', { name: '对齐' }))
        .getAllByRole('button')
        .map((button) => button.getAttribute('aria-pressed'));
    expect(pressed()).toEqual(['false', 'false', 'true', 'false']);
    act(() => session.view.dispatch({ selection: { anchor: 1, head: 8 } }));
    expect(pressed()).toEqual(['false', 'false', 'false', 'false']);
    fireEvent.click(screen.getByLabelText('两端对齐'));
    expect(bands(session)).toEqual({ align: [{ from: 0, to: 10, value: 3 }] });
    expect(pressed()).toEqual(['false', 'false', 'false', 'true']);
    view.unmount();
  });
});

describe('Use defaults', () => {
  it('is offered only with bands over the selection, and splits a size band in one change', () => {
    const session = fakeSession(text, { anchor: 2 }, {
      size: [{ from: 0, to: 9, value: 22 }],
      leading: [{ from: 0, to: 10, value: 2 }],
    });
    show(session);
    expect(screen.queryByRole('button', { name: '恢复默认' })).toBeNull();
    act(() => session.view.dispatch({ selection: { anchor: 2, head: 4 } }));
    fireEvent.click(screen.getByRole('button', { name: '恢复默认' }));
    expect(bands(session)).toEqual({
      size: [
        { from: 0, to: 2, value: 22 },
        { from: 4, to: 9, value: 22 },
      ],
      leading: [{ from: 6, to: 10, value: 2 }],
    });
    expect(session.transactions.filter((tr) => tr.isUserEvent('input.format'))).toHaveLength(1);
    expect(screen.queryByRole('button', { name: '恢复默认' })).toBeNull();
  });
});

describe('the panel', () => {
  it('takes the focus on opening, and offers the text styles while a manuscript is open', () => {
    const { props, view } = show(fakeSession(text, { anchor: 1, head: 3 }));
    expect(document.activeElement).toBe(screen.getByRole('complementary', { name: '排版' }));
    const h2 = screen.getByRole('button', { name: 'H2 标题二' });
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    h2.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    fireEvent.click(h2);
    expect(props.apply).toHaveBeenCalledWith('h2');
    view.unmount();
    show(null);
    expect((screen.getByRole('button', { name: '正文' }) as HTMLButtonElement).closest('fieldset')!.disabled).toBe(true);
  });

  it('shows the typewriter switch only while editing', () => {
    const { props, view } = show(fakeSession(text, { anchor: 0 }), {}, { typewriter: false, en: true });
    fireEvent.click(screen.getByRole('switch', { name: 'Typewriter mode' }));
    expect(props.change).toHaveBeenCalledWith({ typewriter: true });
    view.unmount();
    show(fakeSession(text, { anchor: 0 }), { editingText: false });
    expect(screen.queryByRole('switch')).toBeNull();
  });

  it('closes on Escape, but not during a composition, with a dialog open, or when a field took the key', () => {
    const { props } = show(fakeSession(text, { anchor: 1, head: 3 }));
    const escape = (init: KeyboardEventInit = {}) =>
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, ...init }));
    escape({ isComposing: true });
    escape({ keyCode: 229 });
    const dialog = Object.assign(document.createElement('dialog'), { open: true });
    document.body.append(dialog);
    escape();
    dialog.remove();
    fireEvent.change(field('字号'), { target: { value: '30' } });
    fireEvent.keyDown(field('字号'), { key: 'Escape' });
    expect(props.close).not.toHaveBeenCalled();
    fireEvent.keyDown(field('字号'), { key: 'Escape' });
    expect(props.close).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: '收起排版' }));
    expect(props.close).toHaveBeenCalledTimes(2);
  });

  it('stops listening to the session and the window when it goes', () => {
    const session = fakeSession(text, { anchor: 0 });
    const { props, view } = show(session);
    expect(session.typeListeners.size).toBe(1);
    view.unmount();
    expect(session.typeListeners.size).toBe(0);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(props.close).not.toHaveBeenCalled();
    expect(FakeTidyWorker.started).toEqual([]);
  });
});
