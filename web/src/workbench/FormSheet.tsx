// The confirmations in a modal sheet: move to trash, unmount a folder,
// reload the manuscript from disk.
import { ModalSheet } from '../components/ModalSheet';
import { formTitles, type FormKind, type FormRecord } from './forms';
import type { PageModel } from './pageModel';

export interface FormSheetProps {
  model: PageModel;
  form: FormRecord;
  en: boolean;
}

type SheetKind = Exclude<FormKind, 'folder' | 'rename'>;

const messages: Record<SheetKind, readonly [zh: string, en: string]> = {
  reload: ['重新读取将放弃编辑区中尚未保存的修改。', 'Reloading discards the unsaved edits in this editor.'],
  // Linux has no Finder: the writer's file manager keeps the files.
  unmount: ['解除挂载后仍可在文件管理器中打开原文件。', 'The original files will remain available in your file manager.'],
  remove: ['可在废纸篓中还原。', 'You can restore it from Trash.'],
};

export function FormSheet({ model, form, en }: FormSheetProps) {
  if (form.kind === 'folder' || form.kind === 'rename') return null;
  const title = formTitles[form.kind][en ? 1 : 0];
  return (
    <ModalSheet title={title} close={model.closeForm} en={en}>
      <p>{`${messages[form.kind][en ? 1 : 0]} ${form.text}`}</p>
      <footer>
        <button type="button" onClick={model.closeForm}>
          {en ? 'Cancel' : '取消'}
        </button>
        <button type="button" className="primary" onClick={model.submitForm}>
          {en ? 'Confirm' : '确认'}
        </button>
      </footer>
    </ModalSheet>
  );
}
