import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { TypeSettingControl, type TypeSettingControlProps } from '../../src/typesetting/TypeSettingControl';

const size = { name: '字号', value: 19, min: 14, max: 34, step: 1, unit: 'px', en: false, mixed: false };
const leading = { name: 'Line height', value: 1.85, min: 1.3, max: 2.8, step: 0.05, unit: '×', en: true, mixed: false };

function show(props: Omit<TypeSettingControlProps, 'set'>) {
  const set = vi.fn<(value: number) => void>();
  const view = render(<TypeSettingControl {...props} set={set} />);
  return { set, view };
}

// Types the text into the field and leaves it.
function typeAndLeave(field: HTMLElement, text: string) {
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value: text } });
  fireEvent.blur(field);
}

describe('the value field', () => {
  it.each<[string, string, number[]]>([
    ['full-width digits count', '２０', [20]],
    ['a number above the range is held to it', '40', [34]],
    ['below the range', '3', [14]],
    ['letters set nothing', 'abc', []],
    ['an exponent sets nothing', '1e3', []],
    ['a sign alone sets nothing', '-', []],
  ])('%s', (_name, text, sets) => {
    const { set } = show(size);
    typeAndLeave(screen.getByLabelText('字号数值'), text);
    expect(set.mock.calls.map(([value]) => value)).toEqual(sets);
  });

  it('takes a fraction that starts with a dot', () => {
    const { set } = show({ ...leading, name: 'First-line indent', value: 0, min: 0, max: 3, step: 0.5, unit: 'em' });
    typeAndLeave(screen.getByLabelText('First-line indent value'), '.5');
    expect(set).toHaveBeenCalledWith(0.5);
  });

  it('commits on Enter by leaving the field, and drops the typing in every case', () => {
    const { set } = show(size);
    const field = screen.getByLabelText<HTMLInputElement>('字号数值');
    field.focus();
    fireEvent.change(field, { target: { value: 'x' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(document.activeElement).not.toBe(field);
    expect(set).not.toHaveBeenCalled();
    expect(field.value).toBe('19');
  });

  it('ignores keys while an input method composes', () => {
    const { set } = show(size);
    const field = screen.getByLabelText<HTMLInputElement>('字号数值');
    field.focus();
    fireEvent.change(field, { target: { value: '２' } });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(field, { key: 'ArrowUp', keyCode: 229 });
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('２');
    expect(set).not.toHaveBeenCalled();
  });

  it('steps with the arrows from the value, with two decimals at most', () => {
    const { set, view } = show(leading);
    const field = screen.getByLabelText<HTMLInputElement>('Line height value');
    fireEvent.change(field, { target: { value: '2.5' } });
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(set).toHaveBeenLastCalledWith(1.9);
    view.rerender(<TypeSettingControl {...leading} value={1.9} set={set} />);
    expect(field.value).toBe('1.9');
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(set).toHaveBeenLastCalledWith(1.85);
  });

  it('lets the first Escape drop the typing only; with nothing typed the key goes on', () => {
    show(size);
    const seen = vi.fn();
    window.addEventListener('keydown', seen);
    const field = screen.getByLabelText<HTMLInputElement>('字号数值');
    fireEvent.change(field, { target: { value: '30' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field.value).toBe('19');
    expect(seen).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(seen).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', seen);
  });

  it('shows a mixed value as an empty field with a dash', () => {
    show({ ...leading, mixed: true });
    const field = screen.getByLabelText<HTMLInputElement>('Line height value');
    expect([field.value, field.placeholder, field.title]).toEqual(['', '—', 'Mixed values']);
  });
});

describe('the buttons and the slider', () => {
  it.each([
    ['at the minimum, not mixed', { value: 14, mixed: false }, [true, false]],
    ['at the maximum, not mixed', { value: 34, mixed: false }, [false, true]],
    ['at the minimum, mixed', { value: 14, mixed: true }, [false, false]],
    ['at the maximum, mixed', { value: 34, mixed: true }, [false, false]],
  ])('%s', (_name, state, [decreaseOff, increaseOff]) => {
    show({ ...size, ...state });
    expect((screen.getByLabelText('减小字号') as HTMLButtonElement).disabled).toBe(decreaseOff);
    expect((screen.getByLabelText('增大字号') as HTMLButtonElement).disabled).toBe(increaseOff);
  });

  it('steps by one step held to the range', () => {
    const { set } = show({ ...leading, value: 2.78, mixed: true });
    fireEvent.click(screen.getByLabelText('Increase Line height'));
    fireEvent.click(screen.getByLabelText('Decrease Line height'));
    expect(set.mock.calls).toEqual([[2.8], [2.73]]);
  });

  it('shows its progress and sets the slider value unchanged', () => {
    const { set } = show({ ...leading, value: 2.05 });
    const slider = screen.getByRole<HTMLInputElement>('slider', { name: 'Line height' });
    expect(slider.style.getPropertyValue('--progress')).toMatch(/%$/);
    expect(parseFloat(slider.style.getPropertyValue('--progress'))).toBeCloseTo(50, 9);
    expect(slider.step).toBe('0.01');
    fireEvent.change(slider, { target: { value: '2.37' } });
    expect(set).toHaveBeenCalledWith(2.37);
  });
});
