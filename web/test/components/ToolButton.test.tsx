import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Icon } from '../../src/components/Icon';
import { ToolButton } from '../../src/components/ToolButton';

describe('Icon', () => {
  it('draws one hidden path at 17 px unless told, "more" with its heavy stroke', () => {
    const { container } = render(
      <>
        <Icon name="trash" />
        <Icon name="more" size={14} />
      </>,
    );
    const [trash, more] = [...container.querySelectorAll('svg')];
    expect([trash?.getAttribute('width'), trash?.getAttribute('viewBox'), trash?.getAttribute('aria-hidden')]).toEqual([
      '17',
      '0 0 24 24',
      'true',
    ]);
    expect(trash?.querySelectorAll('path')).toHaveLength(1);
    expect([more?.getAttribute('width'), more?.getAttribute('stroke-width'), more?.getAttribute('stroke-linecap')]).toEqual([
      '14',
      '3.2',
      'round',
    ]);
  });

  it('refuses a misspelt name at compile time', () => {
    // @ts-expect-error "seach" is not an icon
    expect(() => render(<Icon name="seach" />)).not.toThrow();
  });
});

describe('ToolButton', () => {
  it('is a labelled, titled button that runs its action and shows whether it is on', () => {
    const action = vi.fn();
    const { rerender } = render(<ToolButton icon="focus" label="Focus mode" action={action} />);
    const button = screen.getByRole('button', { name: 'Focus mode' });
    expect([button.className, button.title, button.getAttribute('type')]).toEqual(['tool', 'Focus mode', 'button']);
    fireEvent.click(button);
    expect(action).toHaveBeenCalledTimes(1);

    rerender(<ToolButton icon="focus" label="Focus mode" action={action} active />);
    expect(button.className).toBe('tool on');
  });

  it('does nothing while disabled', () => {
    const action = vi.fn();
    render(<ToolButton icon="close" label="Close" action={action} disabled />);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(action).not.toHaveBeenCalled();
  });
});
