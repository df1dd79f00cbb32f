import { describe, expect, it } from 'vitest';
import {
  composingKey,
  initialChoice,
  revealRow,
  scopeOptions,
  searchTarget,
  splitExcerpt,
  stepSelection,
  summaryText,
  type ScopeChoice,
} from '../../src/search/searchModel';

const doc = { root: 'r1', rel: 'book/one.md' };
const folder = { root: 'r1', rel: 'book' };

describe('what is searched', () => {
  it.each([
    { scope: 'find', open: doc, choice: 'doc' },
    { scope: 'find', open: null, choice: 'root' },
    { scope: 'search', open: doc, choice: 'root' },
    { scope: 'search', open: null, choice: 'root' },
  ] as const)('"$scope" with a manuscript open: $open starts at "$choice"', ({ scope, open, choice }) => {
    expect(initialChoice(scope, open)).toBe(choice);
  });

  it.each<{ choice: ScopeChoice; open: typeof doc | null; target: typeof doc }>([
    { choice: 'doc', open: doc, target: doc },
    { choice: 'doc', open: null, target: { root: 'r1', rel: '' } },
    { choice: 'folder', open: doc, target: folder },
    { choice: 'root', open: doc, target: { root: 'r1', rel: '' } },
  ])('"$choice" searches $target.rel in $target.root', ({ choice, open, target }) => {
    expect(searchTarget(choice, folder, open)).toEqual(target);
  });

  it('names the root and the folder (the root title for a root folder) and offers the manuscript only while one is open', () => {
    expect(scopeOptions(folder, '文稿箱', true, false)).toEqual([
      { value: 'root', label: '整部作品 · 文稿箱' },
      { value: 'folder', label: '当前文件夹 · book' },
      { value: 'doc', label: '当前文稿' },
    ]);
    expect(scopeOptions({ root: 'r1', rel: '' }, 'Library', false, true)).toEqual([
      { value: 'root', label: 'Entire library · Library' },
      { value: 'folder', label: 'Current folder · Library' },
    ]);
  });
});

describe('walking the hits', () => {
  it.each([
    { from: -1, direction: 'down', to: 0 },
    { from: 0, direction: 'down', to: 1 },
    { from: 4, direction: 'down', to: 0 },
    { from: -1, direction: 'up', to: 4 },
    { from: 0, direction: 'up', to: 4 },
    { from: 3, direction: 'up', to: 2 },
  ] as const)('$direction from $from of five hits selects $to', ({ from, direction, to }) => {
    expect(stepSelection(from, 5, direction)).toBe(to);
  });

  it.each([
    { name: 'a row above the view becomes its top', index: 2, scrollTop: 400, to: 176 },
    { name: 'a row below the view becomes its bottom', index: 10, scrollTop: 0, to: 10 * 88 + 88 - 500 },
    { name: 'a row cut at the bottom is brought wholly in', index: 5, scrollTop: 0, to: 6 * 88 - 500 },
    { name: 'a wholly visible row moves nothing', index: 3, scrollTop: 200, to: null },
    { name: 'the first row from a scrolled list', index: 0, scrollTop: 8000, to: 0 },
  ])('$name', ({ index, scrollTop, to }) => {
    expect(revealRow(index, 88, scrollTop, 500)).toBe(to);
  });
});

describe('the summary', () => {
  const result = (total: number) => ({ total, hits: [] });
  it.each([
    { searching: true, result: result(4), en: false, text: '正在检索…' },
    { searching: false, result: null, en: false, text: '输入文字开始查找' },
    { searching: false, result: result(400), en: false, text: '共 400 处' },
    { searching: false, result: result(400), en: true, text: '400 matches' },
    { searching: false, result: result(0), en: false, text: '没有找到匹配的正文' },
    { searching: false, result: result(0), en: true, text: 'No matches' },
    { searching: true, result: null, en: true, text: 'Searching…' },
    { searching: false, result: null, en: true, text: 'Enter text to search' },
  ])('reads "$text"', ({ searching, result, en, text }) => {
    expect(summaryText({ searching, result }, en)).toBe(text);
  });
});

describe('excerpts', () => {
  it.each([
    { name: 'the term absent', excerpt: '风从北方来', term: '雨', parts: { plain: '风从北方来' } },
    { name: 'the term twice: the first only', excerpt: 'a风b风c', term: '风', parts: { before: 'a', match: '风', after: 'b风c' } },
    { name: 'a case that differs is absent', excerpt: 'Wind', term: 'wind', parts: { plain: 'Wind' } },
    { name: 'markup stays text', excerpt: '<b>x</b> &amp;', term: 'x', parts: { before: '<b>', match: 'x', after: '</b> &amp;' } },
  ])('$name', ({ excerpt, term, parts }) => {
    expect(splitExcerpt(excerpt, term)).toEqual(parts);
  });
});

describe('keys of a composition', () => {
  it.each([
    { name: 'a plain key', composing: false, isComposing: false, keyCode: 13, ignored: false },
    { name: 'while the field composes', composing: true, isComposing: false, keyCode: 13, ignored: true },
    { name: 'an event that composes', composing: false, isComposing: true, keyCode: 13, ignored: true },
    { name: 'the Enter WebKit sends after a composition', composing: false, isComposing: false, keyCode: 229, ignored: true },
  ])('$name: ignored $ignored', ({ composing, isComposing, keyCode, ignored }) => {
    expect(composingKey(composing, { isComposing, keyCode })).toBe(ignored);
  });
});
