// The editor's two modes and the slots its owner fills to switch them.
//
// `titleLineMode`: the first line is the manuscript's title (it has a
// decoration of its own, no heading style and no heading label).
// `readingMode`: the read-only rendered view; no caret line, so every
// Markdown marker is hidden, and no typewriter scrolling. Both are on when
// any contributor sets them.
//
// `readingCompartment` and `freezeCompartment` start empty in every editor;
// the open manuscript fills them to enter reading mode or to freeze the
// editor read-only.

import { Compartment, Facet } from '@codemirror/state';

const anyOn = (values: readonly boolean[]) => values.some((on) => on);

export const titleLineMode = Facet.define<boolean, boolean>({ combine: anyOn });
export const readingMode = Facet.define<boolean, boolean>({ combine: anyOn });

export const readingCompartment = new Compartment();
export const freezeCompartment = new Compartment();
