// The short user guide: three sections of a heading and one paragraph, in
// Chinese and English. The key that starts a manuscript is the one the
// shortcut page shows on this platform.

export interface GuideSection {
  heading: { zh: string; en: string };
  paragraph: { zh: string; en: string };
}

export function guideSections(newManuscriptKey: string): GuideSection[] {
  return [
    {
      heading: { zh: '从空白页开始', en: 'Start a manuscript' },
      paragraph: {
        zh: `在左栏选中文稿箱或任意文件夹，按 ${newManuscriptKey} 即可开始写作。文稿中第一行非空的文字会成为它的标题，显示在各个列表里。`,
        en: `Select the library or any folder in the left column and press ${newManuscriptKey} to begin. The first line that is not empty becomes the title shown in the lists.`,
      },
    },
    {
      heading: { zh: '归档与导入', en: 'Organize and import' },
      paragraph: {
        zh: '右键点按文件夹可新建子文件夹。把文稿拖到文件夹的中部即可归入其中，拖到另一行的上沿则可调整顺序。“文件”菜单中的“导入”会添加副本，而“添加文件夹”会在原处直接编辑外部文件夹里的原稿。',
        en: 'Right-click a folder to make a subfolder. Drop a manuscript on the middle of a folder to file it there, or on the top edge of another row to reorder it. Import in the File menu adds copies, while Add Folder edits the originals of an outside folder in place.',
      },
    },
    {
      heading: { zh: '改稿与保存', en: 'Revise and save' },
      paragraph: {
        zh: '把中栏切换到“详情”，可跳转到各个标题，或预览拆章。自动保存遇到其他程序做出的修改时，请先另存副本，再与原稿对照。首行缩进只改变显示效果。',
        en: 'Switch the middle column to Details to jump to headings or preview a chapter split. When autosave meets a change made by another program, save a copy first, then compare it with the original. The first-line indent changes only the display.',
      },
    },
  ];
}
