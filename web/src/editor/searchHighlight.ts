// The term shown highlighted in the manuscript ("md-hit" marks), set by the
// find bar and the library search.

import { StateEffect, StateField } from '@codemirror/state';

export const setSearchHighlight = StateEffect.define<string>();

export const searchHighlight = StateField.define<string>({
  create: () => '',
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setSearchHighlight)) value = effect.value;
    return value;
  },
});
