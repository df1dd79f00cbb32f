// The one line under a mind map that says how its stored rearrangement
// stands: the first of a failure, a save running, a finished export, the
// stored state, or loading. A write refused because the map file changed
// elsewhere (every failure naming "CONFLICT") gets a message that says what
// the writer can do.

export interface MapStatusState {
  readonly error: string;
  readonly saving: boolean;
  readonly exported: boolean;
  readonly loaded: boolean;
}

export function mapStatusText(state: MapStatusState, en: boolean): string {
  const pick = (zh: string, english: string) => (en ? english : zh);
  if (state.error.includes('CONFLICT')) {
    return pick('导图文件已在别处修改。可先导出当前导图，或重新载入。', 'The map changed on disk. Export your version or reload.');
  }
  if (state.error !== '') return state.error;
  if (state.saving) return pick('保存中…', 'Saving…');
  if (state.exported) return pick('导图已导出', 'Map exported');
  if (state.loaded) return pick('调整已保存到作品文件夹', 'Changes saved in the project folder');
  return pick('正在加载…', 'Loading…');
}
