// The units a justified row is spread by: the stylesheet puts the space of a
// justified row between these units, so each must be something that may
// stand apart. Every Chinese character is its own unit; a Latin, Greek or
// Cyrillic word stays whole; punctuation never starts a unit and an opening
// mark never ends one, as on a printed page.

export interface TextUnit {
  // UTF-16 range within the row's text.
  readonly start: number;
  readonly end: number;
}

const opening = /^[（《〈「『【〔〖〘〚“‘([{]+$/u;
const closing = /^[，。！？；：、）》〉」』】〕〗〙〛”’…,.!?;:%)\]}]/u;
const space = /^\s+$/u;
const word = /^(?:(?=\p{L})[\p{Script=Latin}\p{Script=Greek}\p{Script=Cyrillic}]|[\p{N}\p{M}'’_-])+$/u;

let segmenter: Intl.Segmenter | undefined;

export function justifyUnits(text: string): TextUnit[] {
  segmenter ??= new Intl.Segmenter('zh-Hans', { granularity: 'grapheme' });
  const units: TextUnit[] = [];
  let previous: string | null = null;
  for (const { segment, index } of segmenter.segment(text)) {
    const joins =
      previous !== null &&
      (opening.test(previous) || space.test(segment) || closing.test(segment) || (word.test(previous) && word.test(segment)));
    if (joins) {
      const last = units.pop()!;
      units.push({ start: last.start, end: index + segment.length });
    } else {
      units.push({ start: index, end: index + segment.length });
    }
    previous = segment;
  }
  return units;
}
