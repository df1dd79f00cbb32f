import { describe, expect, it } from 'vitest';
import { guideSections } from '../../src/settings/guide';
import { keyStyle, keyText, shortcuts, type Build } from '../../src/settings/shortcuts';

const agents = {
  macos: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)',
  webkitgtk: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15',
};

const glyphs = ['⌘ N', '⇧ ⌘ N', '⇧ ⌘ O', '⌘ S', '⌘ F', '⇧ ⌘ F', '⇧ ⌘ J', '⌘ ,', '⌘ M', '⌃ ⌘ F'];
const ctrl = ['Ctrl+N', 'Ctrl+Shift+N', 'Ctrl+Shift+O', 'Ctrl+S', 'Ctrl+F', 'Ctrl+Shift+F', 'Ctrl+Shift+J', 'Ctrl+,', 'Ctrl+M', 'F11'];

describe('key texts', () => {
  it.each<{ name: string; build: Build; agent: string; shown: string[] }>([
    { name: 'macOS', build: 'other', agent: agents.macos, shown: glyphs },
    { name: 'Windows', build: 'other', agent: agents.windows, shown: ctrl },
    { name: 'a lower-case "windows"', build: 'other', agent: 'some windows agent', shown: ctrl },
    { name: 'the Linux build in WebKitGTK', build: 'linux', agent: agents.webkitgtk, shown: ctrl },
    { name: 'the Linux build under any agent', build: 'linux', agent: agents.macos, shown: ctrl },
    { name: "WebKitGTK's agent by the rule alone", build: 'other', agent: agents.webkitgtk, shown: glyphs },
  ])('$name shows the rows in order', ({ build, agent, shown }) => {
    const style = keyStyle(build, agent);
    expect(shortcuts.map((shortcut) => keyText(shortcut.keys, style))).toEqual(shown);
  });
});

describe('the guide', () => {
  it('names the key that starts a manuscript in both languages', () => {
    const [start] = guideSections('Ctrl+N');
    expect(start?.paragraph.zh).toContain('按 Ctrl+N');
    expect(start?.paragraph.en).toContain('press Ctrl+N');
  });
});
