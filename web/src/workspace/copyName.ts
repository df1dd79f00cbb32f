// The name of a copy of a manuscript's unsaved text: the file name without
// its last extension (a final dot and the characters after it that are not
// dots), then " – Copy" (with an en dash) or "-副本".

export function copyName(fileName: string, en: boolean): string {
  return fileName.replace(/\.[^.]*$/, '') + (en ? ' \u2013 Copy' : '-副本');
}
