// Small outline replies for the atlas tests.
import { flattenTree, type OutlineFile, type OutlineNode } from '../../src/atlas/outline';

export const revision = 'f'.repeat(64);

// A manuscript entry; each heading is [from, level, title].
export function entry(
  rel: string,
  title: string,
  headings: readonly (readonly [number, number, string])[] = [],
  units = 1000,
): OutlineFile {
  return {
    at: { root: 'r1', rel },
    revision,
    words: 0,
    units,
    title,
    headings: headings.map(([from, level, heading], line) => ({ from, line, level, title: heading })),
  };
}

// The tree as indented labels, one line per node, so a placement reads like
// the outline a writer sees.
export function shape(node: OutlineNode): string {
  return flattenTree(node)
    .map(({ node: row, depth }) => '  '.repeat(depth) + row.label)
    .join('\n');
}

export function lines(...rows: string[]): string {
  return rows.join('\n');
}
