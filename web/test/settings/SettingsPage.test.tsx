// The settings page, the guide and the shortcut table as a writer sees them.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { changePreferences, defaultPreferences, type Preferences } from '../../src/preferences';
import { GuidePage } from '../../src/settings/GuidePage';
import { SettingsPage } from '../../src/settings/SettingsPage';

// The page as the workbench holds it: every change stored whole and shown.
function Held({ initial, spy }: { initial: Partial<Preferences>; spy: (change: Partial<Preferences>) => void }) {
  const [prefs, setPrefs] = useState<Preferences>({ ...defaultPreferences, ...initial });
  return (
    <SettingsPage
      prefs={prefs}
      change={(change) => {
        spy(change);
        setPrefs((old) => changePreferences(old, change));
      }}
      path="/home/writer/Documents/Velloma/文稿箱"
      close={() => undefined}
      typeset={() => undefined}
      migrate={() => undefined}
    />
  );
}

const pressed = (group: HTMLElement) =>
  within(group)
    .getAllByRole('button')
    .map((button) => `${button.textContent} ${button.getAttribute('aria-pressed')}`);

describe('SettingsPage', () => {
  it('shows the library path as code with its title, and migrates and opens typesetting on request', () => {
    const migrate = vi.fn();
    const typeset = vi.fn();
    render(
      <SettingsPage
        prefs={defaultPreferences}
        change={() => undefined}
        path="/data/文稿箱"
        close={() => undefined}
        typeset={typeset}
        migrate={migrate}
      />,
    );
    expect(screen.getByRole('region', { name: '设置' })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 3, name: '文稿箱' })).toBeTruthy();
    const code = document.querySelector('.path-setting code')!;
    expect([code.textContent, code.getAttribute('title')]).toEqual(['/data/文稿箱', '/data/文稿箱']);
    fireEvent.click(screen.getByRole('button', { name: '迁移…' }));
    fireEvent.click(screen.getByRole('button', { name: '排版设置' }));
    expect([migrate.mock.calls.length, typeset.mock.calls.length]).toEqual([1, 1]);
    expect(document.querySelector('.open-typeset svg')?.getAttribute('width')).toBe('12');
  });

  it('presses the current value of each row; every press is stored, even one that changes nothing', () => {
    const spy = vi.fn();
    render(<Held initial={{ dark: true }} spy={spy} />);
    const night = screen.getByRole('group', { name: '外观' });
    expect(pressed(night)).toEqual(['白天 false', '深夜 true']);
    expect(pressed(screen.getByRole('group', { name: '界面字号' }))).toEqual(['标准 true', '大号 false']);
    localStorage.clear();
    fireEvent.click(within(night).getByRole('button', { name: '深夜' }));
    expect(spy.mock.calls).toEqual([[{ dark: true }]]);
    expect(JSON.parse(localStorage.getItem('velloma11.prefs')!)).toMatchObject({ dark: true });
    fireEvent.click(within(screen.getByRole('group', { name: '界面字号' })).getByRole('button', { name: '大号' }));
    expect(pressed(screen.getByRole('group', { name: '界面字号' }))).toEqual(['标准 false', '大号 true']);
  });

  it('redraws in English at once, the language buttons keeping their own texts', () => {
    render(<Held initial={{}} spy={() => undefined} />);
    const language = screen.getByRole('group', { name: '界面语言' });
    expect(pressed(language)).toEqual(['中文 true', 'English false']);
    fireEvent.click(within(language).getByRole('button', { name: 'English' }));
    expect(screen.getByRole('region', { name: 'Settings' })).toBeTruthy();
    expect(pressed(screen.getByRole('group', { name: 'Interface language' }))).toEqual(['中文 false', 'English true']);
    expect(pressed(screen.getByRole('group', { name: 'Appearance' }))).toEqual(['Day true', 'Night false']);
    expect(screen.getByRole('button', { name: 'Migrate…' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Back to manuscript' })).toBeTruthy();
  });
});

describe('GuidePage', () => {
  it('lists the shortcuts with the Ctrl texts of this build, in order', () => {
    render(<GuidePage kind="keys" en={false} close={() => undefined} />);
    expect(screen.getByRole('region', { name: '常用快捷键' })).toBeTruthy();
    const rows = [...document.querySelectorAll('.setting')].map((row) => [
      row.firstElementChild?.textContent,
      row.querySelector('kbd')?.textContent,
    ]);
    expect(rows).toEqual([
      ['新建文稿', 'Ctrl+N'],
      ['新建文件夹', 'Ctrl+Shift+N'],
      ['添加外部文件夹', 'Ctrl+Shift+O'],
      ['立即保存', 'Ctrl+S'],
      ['在文稿内查找', 'Ctrl+F'],
      ['搜索文稿箱', 'Ctrl+Shift+F'],
      ['专注模式', 'Ctrl+Shift+J'],
      ['设置', 'Ctrl+,'],
      ['最小化', 'Ctrl+M'],
      ['全屏', 'F11'],
    ]);
  });

  it('shows the guide as three sections of a heading and a paragraph, in either language', () => {
    const { rerender } = render(<GuidePage kind="guide" en={false} close={() => undefined} />);
    const headings = () => screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent);
    expect(headings()).toEqual(['从空白页开始', '归档与导入', '改稿与保存']);
    rerender(<GuidePage kind="guide" en close={() => undefined} />);
    expect(screen.getByRole('region', { name: 'User Guide' })).toBeTruthy();
    expect(headings()).toEqual(['Start a manuscript', 'Organize and import', 'Revise and save']);
    expect(document.querySelectorAll('.workspace-page section p')).toHaveLength(3);
    expect(screen.getByText(/press Ctrl\+N to begin/)).toBeTruthy();
  });
});
