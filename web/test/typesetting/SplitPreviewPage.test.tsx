import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AnalysisDocument } from '../../src/session/AnalysisDocument';
import { SplitPreviewPage } from '../../src/typesetting/SplitPreviewPage';

const analysisOf = (text: string) => new AnalysisDocument(text).result();

function rows() {
  return [...document.querySelectorAll('.split-row')].map((row) => row.textContent);
}

describe('SplitPreviewPage', () => {
  it('plans in the chosen mode on every render and hands the mode to apply', () => {
    const apply = vi.fn();
    const { rerender } = render(
      <SplitPreviewPage en={false} analysis={analysisOf('楔子\n# 上\n第一章 起\n')} close={vi.fn()} apply={apply} />,
    );
    expect(screen.getByRole('region', { name: '预览拆章' })).toBeTruthy();
    expect(rows()).toEqual(['1卷前文字', '2上', '3第一章 起']);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'levels' } });
    rerender(<SplitPreviewPage en={false} analysis={analysisOf('# 上\n## 一\n# 下\n## <b>二</b>\n')} close={vi.fn()} apply={apply} />);
    expect(rows()).toEqual(['1上', '2一', '3下', '4<b>二</b>']);
    expect(document.querySelector('.split-row b')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '生成分章作品' }));
    expect(apply).toHaveBeenCalledWith('levels');
  });

  it('without headings shows its hint and cannot create chapters', () => {
    render(<SplitPreviewPage en analysis={analysisOf('plain text')} close={vi.fn()} apply={vi.fn()} />);
    expect(screen.getByText('Add level-one or level-two headings first.')).toBeTruthy();
    expect(rows()).toEqual([]);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Create chapters' }).disabled).toBe(true);
    expect(screen.getByRole('option', { name: 'Novel headings' })).toBeTruthy();
  });
});
