// Every text the outline page and its maps show, as Chinese and English
// pairs; `say` picks one by the interface language.

export type TextPair = readonly [zh: string, en: string];

export function say(pair: TextPair, en: boolean): string {
  return en ? pair[1] : pair[0];
}

export const texts = {
  // The page
  pageTitle: ['全书大纲', 'Book outline'],
  scopeListLabel: ['大纲范围', 'Outline scope'],
  noManuscripts: ['这个范围还没有文稿。', 'There are no manuscripts in this scope.'],
  allChapters: ['全部卷章', 'All chapters'],
  library: ['文稿箱', 'Library'],
  currentManuscript: ['当前文稿 · ', 'Current manuscript · '],
  tabOutline: ['全书大纲', 'Outline'],
  tabBook: ['全书导图', 'Book map'],
  tabChapter: ['章节导图', 'Chapter map'],
  bookScope: ['全书范围', 'Book scope'],
  regenerateTitle: ['重新从书稿生成', 'Regenerate from manuscripts'],
  regenerate: ['重新生成', 'Regenerate'],
  reading: ['正在读取卷章…', 'Reading chapters…'],
  building: ['正在生成章节导图…', 'Building chapter map…'],
  manuscripts: ['篇文稿', 'manuscripts'],
  words: ['字', 'words'],
  filterLabel: ['筛选全书大纲', 'Filter book outline'],
  filterPlaceholder: ['筛选标题', 'Filter headings'],
  outlineList: ['全书卷章列表', 'Book chapters'],
  generateChapterMap: ['生成章节导图', 'Generate chapter map'],
  chapterMindMap: ['章节思维导图', 'Chapter mind map'],
  chooseManuscript: ['选择文稿', 'Choose manuscript'],
  chooseChapter: ['选择章节', 'Choose chapter'],
  entireManuscript: ['整篇文稿', 'Entire manuscript'],
  // The map
  zoomOut: ['缩小', 'Zoom out'],
  fit: ['适合窗口', 'Fit map'],
  zoomIn: ['放大', 'Zoom in'],
  centerSelection: ['定位选中节点', 'Center selection'],
  exportFormat: ['导图导出格式', 'Map export format'],
  exportMap: ['导出导图', 'Export map'],
  // The export's worker failed without saying why.
  exportStopped: ['导图导出意外中止，请重试。', 'The map export stopped unexpectedly. Try again.'],
  canvas: ['思维导图画布', 'Mind map canvas'],
  fold: ['展开或收起', 'Expand or collapse'],
  nodeTitle: ['节点名称', 'Node title'],
  addBranch: ['添加分支', 'Add branch'],
  newBranch: ['新分支', 'New branch'],
  moveUpLabel: ['上移节点', 'Move node up'],
  moveUpTitle: ['同级上移', 'Move up'],
  moveDownLabel: ['下移节点', 'Move node down'],
  moveDownTitle: ['同级下移', 'Move down'],
  moveToParent: ['移动至父节点', 'Move to parent'],
  goToText: ['定位原文', 'Go to text'],
  removeNode: ['移除节点', 'Remove node'],
  confirmRemoval: ['确认移除', 'Confirm removal'],
  retry: ['重试', 'Retry'],
  discard: ['放弃本地调整并重载', 'Discard local changes and reload'],
} as const satisfies Record<string, TextPair>;
