// The widest "width" band as a property of the editor ("--wide-paragraph"),
// from which the stylesheet widens the text column.

import { EditorView } from '@codemirror/view';
import { TypesettingRanges } from './typesettingRanges';

export const wideParagraph = EditorView.editorAttributes.compute([TypesettingRanges], (state) => {
  const widths = state.field(TypesettingRanges).width;
  if (!widths || widths.length === 0) return { style: '' };
  return { style: `--wide-paragraph:${widths.reduce((widest, band) => Math.max(widest, band.value), 0)}px` };
});
