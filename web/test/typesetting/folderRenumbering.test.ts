import { describe, expect, it } from 'vitest';
import type { Item } from '../../src/items';
import { previewFolder } from '../../src/typesetting/folderRenumbering';
import { tidyText } from '../../src/typesetting/tidyText';

const revision = (rel: string) => rel.padEnd(64, '0');

function folder(files: Record<string, string>) {
  const members: Item[] = Object.keys(files).map((rel) => ({ root: 'managed', rel }));
  const read = async (at: Item) => ({ revision: revision(at.rel), text: files[at.rel]! });
  const renumber = async (source: string, start: number) => tidyText(source, 'renumber', start);
  return { members, read, renumber };
}

describe('previewFolder', () => {
  it('numbers on across the manuscripts in tree order, the sample from the first that changes', async () => {
    const { members, read, renumber } = folder({
      'a.md': '## 第10章\n## 第11章',
      'b.md': '序言',
      'c.md': '## 第一章\n## 第二章\n## 第三章 终',
    });
    const preview = await previewFolder(members, 10, read, renumber);
    expect(preview.chapters).toEqual([
      { at: members[0], revision: revision('a.md'), edits: [] },
      { at: members[1], revision: revision('b.md'), edits: [] },
      {
        at: members[2],
        revision: revision('c.md'),
        edits: [
          { from: 4, to: 5, text: '12' },
          { from: 11, to: 12, text: '13' },
          { from: 18, to: 19, text: '14' },
        ],
      },
    ]);
    expect(preview.result).toEqual({ edits: [], sample: { line: 1, before: '## 第一章', after: '## 第12章' }, nextNumber: 15 });
    expect(preview.sampleFile).toBe('c.md');
  });

  it('keeps the first file’s sample when later ones change too', async () => {
    const { members, read, renumber } = folder({ 'x/1.md': '## 第九章', 'x/2.md': '## 第九章' });
    const preview = await previewFolder(members, 1, read, renumber);
    expect(preview.sampleFile).toBe('x/1.md');
    expect(preview.result.sample).toEqual({ line: 1, before: '## 第九章', after: '## 第1章' });
    expect(preview.result.nextNumber).toBe(3);
  });

  it('has no sample and the start as next number for a folder without chapters', async () => {
    const { members, read, renumber } = folder({ 'a.md': '正文' });
    expect(await previewFolder(members, 5, read, renumber)).toMatchObject({
      result: { edits: [], sample: null, nextNumber: 5 },
      sampleFile: null,
    });
  });

  it('fails as the first failing read or renumbering fails, reading nothing after it', async () => {
    const { members, renumber } = folder({ 'a.md': '', 'b.md': '', 'c.md': '' });
    const asked: string[] = [];
    const read = async (at: Item) => {
      asked.push(at.rel);
      if (at.rel === 'b.md') throw 'ACCESS';
      return { revision: revision(at.rel), text: '' };
    };
    await expect(previewFolder(members, 1, read, renumber)).rejects.toBe('ACCESS');
    expect(asked).toEqual(['a.md', 'b.md']);
  });
});
