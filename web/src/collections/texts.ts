// The fixed texts of the collection pages, each a Chinese and English pair,
// and the failures they look for inside a failure text.

export type TextPair = readonly [zh: string, en: string];

export const say = (en: boolean, [zh, english]: TextPair): string => (en ? english : zh);

export const texts = {
  loading: ['正在读取…', 'Loading…'],
  back: ['返回文稿', 'Back to manuscript'],
  ideas: ['灵感箱', 'Ideas'],
  tags: ['标签', 'Tags'],
  trash: ['废纸篓', 'Trash'],
  noIdeas: ['还没有已保存的灵感。', 'No saved ideas yet.'],
  noTags: ['还没有标签。', 'No tags yet.'],
  noTagged: ['还没有带标签的文稿。', 'No tagged manuscripts yet.'],
  emptyTrash: ['废纸篓为空。', 'Trash is empty.'],
  ideaText: ['灵感内容', 'Idea text'],
  ideaPlaceholder: ['记下一个念头…', 'Write down an idea…'],
  saveIdea: ['保存灵感', 'Save idea'],
  cancelEditing: ['取消编辑', 'Cancel editing'],
  delete: ['删除', 'Delete'],
  cancel: ['取消', 'Cancel'],
  confirmDelete: ['确认删除', 'Confirm delete'],
  ideaRefused: ['这条灵感已变化。可以将当前文字另存为新灵感。', 'This idea changed. You can save this draft as a new idea.'],
  tagCurrent: ['给当前文稿添加标签', 'Tag current manuscript'],
  add: ['添加', 'Add'],
  removeTag: ['移除此标签', 'Remove tag'],
  restore: ['还原', 'Restore'],
  deletePermanently: ['彻底删除', 'Delete permanently'],
  emptyTrashAction: ['清空废纸篓', 'Empty Trash'],
  confirmPermanent: ['确认永久删除', 'Confirm permanent deletion'],
  cannotRestore: ['确认后将无法通过废纸篓还原。', 'These items cannot be restored from Trash afterwards.'],
  confirmEmpty: ['确认清空', 'Confirm empty'],
  previewLabel: ['只读预览', 'Read-only preview'],
  folderContents: ['文件夹内容', 'Folder contents'],
  emptyFolder: ['空文件夹', 'Empty folder'],
  emptyManuscript: ['空白文稿', 'Empty manuscript'],
  previousPage: ['上一页', 'Previous page'],
  nextPage: ['下一页', 'Next page'],
  unreadable: ['无法读取此项目。', 'This item could not be read.'],
} as const satisfies Record<string, TextPair>;

// A change's failure as the page shows it: the two codes it looks for
// anywhere in the text (the trash's first), else the text unchanged.
export function changeFailure(text: string): string | TextPair {
  if (text.includes('TRASH_CHANGED')) {
    return ['废纸篓已发生变化，请核对列表后再操作。', 'Trash changed. Review the updated list and try again.'];
  }
  if (text.includes('IDEA_CHANGED')) return ['这条灵感已变化，请核对内容。', 'This idea changed. Review its contents.'];
  return text;
}
