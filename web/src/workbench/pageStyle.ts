// The page style: the writer's defaults for passages without typesetting
// settings, taken from the preferences. It is the "layout" of an export and
// the style of the paginated preview.

import type { Alignment } from '../items';
import type { Preferences } from '../preferences';

export interface PageStyle {
  size: number;
  leading: number;
  gap: number;
  width: number;
  indent: number;
  align: Alignment;
}

export function pageStyleOf(prefs: Preferences): PageStyle {
  const { size, leading, gap, width, indent, align } = prefs;
  return { size, leading, gap, width, indent, align };
}

// The workbench's style variables, which the stylesheet gives the editor.
export function pageStyleVariables(style: PageStyle): Record<string, string> {
  return {
    '--text-size': `${style.size}px`,
    '--leading': String(style.leading),
    '--paragraph-gap': `${style.gap}px`,
    '--text-width': `${style.width}px`,
    '--indent': `${style.indent}em`,
    '--text-align': style.align,
  };
}
