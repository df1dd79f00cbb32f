// The manuscript editor: CodeMirror configured for one open manuscript. The
// order of the extensions below is the order in which they take precedence
// where several answer the same question.

import { history } from '@codemirror/commands';
import { commonmarkLanguage, markdown } from '@codemirror/lang-markdown';
import { EditorState, type Extension } from '@codemirror/state';
import { drawSelection, EditorView, keymap, type ViewUpdate } from '@codemirror/view';
import { noBands } from './bands';
import { compositionObservers } from './composition';
import { markdownDecorationPlugin } from './decorationPlugin';
import { HeadingLabelGutter, LineNumberGutter } from './gutters';
import { manuscriptKeymap } from './keymap';
import { freezeCompartment, readingCompartment } from './modes';
import { searchHighlight } from './searchHighlight';
import { selectAllRoute } from './selectAllRoute';
import { titleLine as titleLineDecoration } from './titleLine';
import { typesettingRanges, type TypesettingRanges } from './typesettingRanges';
import { typewriterScrolling } from './typewriter';
import { wideParagraph } from './wideParagraph';

export type ManuscriptEditor = EditorView;

export function manuscriptExtensions(
  onUpdate: (update: ViewUpdate) => void,
  onComposing: (composing: boolean) => void,
  onBlur: () => void,
  ranges: TypesettingRanges,
  titleLine: boolean,
): Extension {
  return [
    titleLine ? titleLineDecoration : [],
    typesettingRanges(ranges),
    wideParagraph,
    searchHighlight,
    freezeCompartment.of([]),
    readingCompartment.of([]),
    history({ newGroupDelay: 500, minDepth: 100 }),
    keymap.of(manuscriptKeymap),
    drawSelection(),
    markdown({ base: commonmarkLanguage }),
    EditorView.lineWrapping,
    HeadingLabelGutter,
    LineNumberGutter,
    markdownDecorationPlugin,
    EditorView.contentAttributes.of({
      'aria-label': '小说正文',
      lang: 'zh-CN',
      spellcheck: 'false',
      autocapitalize: 'off',
    }),
    compositionObservers(onComposing, onBlur),
    EditorView.updateListener.of(onUpdate),
    typewriterScrolling,
    selectAllRoute,
  ];
}

export function createManuscriptEditor(
  parent: Element,
  text: string,
  onUpdate: (update: ViewUpdate) => void,
  onComposing: (composing: boolean) => void,
  onBlur: () => void,
  caret = 0,
  ranges: TypesettingRanges = noBands,
  titleLine = false,
): ManuscriptEditor {
  const state = EditorState.create({
    doc: text,
    selection: { anchor: Math.min(Math.max(caret, 0), text.length) },
    extensions: manuscriptExtensions(onUpdate, onComposing, onBlur, ranges, titleLine),
  });
  return new EditorView({ state, parent });
}
