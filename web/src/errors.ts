// The one table that turns a failure text into a message: a text that is a
// code of the table shows that code's message in the interface language;
// any other text is shown unchanged.

export const errorMessages: ReadonlyArray<readonly [code: string, zh: string, en: string]> = [
  ['TYPE_CONFLICT', '文稿排版已在其他窗口修改，请重新打开后再调整。', 'Formatting changed elsewhere. Reopen the manuscript before adjusting it.'],
  ['CONFLICT', '磁盘上的原稿已发生变化。当前修改仍保留在编辑区。', 'The manuscript changed on disk. Your edits are still in the editor.'],
  ['READ_ONLY', '当前文稿为只读，可将修改另存为副本。', 'This manuscript is read-only. Save your edits as a copy.'],
  ['ACCESS', '目录授权已失效，请重新添加该文件夹。', 'Access expired. Add this folder again to reconnect.'],
  ['NAME_EXISTS', '同一目录已有此名称。', 'This name is already in use.'],
  ['OVERLAP', '目录重叠或目标已存在，请另选位置。', 'The folders overlap or the destination already exists.'],
  ['INVALID_MOVE', '无法将文件夹移入自身或子文件夹。', 'A folder cannot move into itself or a descendant.'],
  ['PDF_NO_TEXT', '这份 PDF 没有可选取的文字层。', 'This PDF has no selectable text layer.'],
  ['IMPORT_ENCODING', '无法读取此文件，请另存为 UTF-8 或 DOCX 后重试。', 'Save this file as UTF-8 text or DOCX and try again.'],
  ['IMPORT_FORMAT', '请选择 MD、TXT、DOC、DOCX 或文本型 PDF。', 'Choose MD, TXT, DOC, DOCX, or a text PDF.'],
  ['INVALID_NAME', '请输入有效的名称。', 'Enter a valid name.'],
  ['EXPORT_SOURCE', '请选择与原稿不同的导出位置。', 'Choose an export destination different from the source.'],
  ['EMPTY_FOLDER', '文件夹中没有可导出的文稿。', 'There are no manuscripts in this folder.'],
  ['MANIFEST_INVALID', '目录清单无法解析，请检查 manifest.json。原稿仍在原位置。', 'The manifest could not be read. Check manifest.json. Your manuscripts remain on disk.'],
];

// A failure as a text: the page's own errors in their "Name: message" form.
export function failureText(failure: unknown): string {
  return typeof failure === 'string' ? failure : String(failure);
}

export function errorMessage(failure: unknown, en: boolean): string {
  const text = failureText(failure);
  const row = errorMessages.find(([code]) => code === text);
  if (!row) return text;
  return en ? row[2] : row[1];
}
