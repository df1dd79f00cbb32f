// The inline name form of the sidebar: a new folder (with where it goes)
// or a rename. Escape outside an input-method composition closes it and
// goes no further; Confirm waits for a name that is not only blanks.
import type { KeyboardEvent } from 'react';
import type { Workspace } from '../workspace/workspace';
import { findRoot } from '../workspace/workspace';
import { canConfirm, formTitles, type FormRecord } from './forms';
import { rootTitle } from './manuscriptList';
import type { PageModel } from './pageModel';

export interface NameFormProps {
  model: PageModel;
  form: FormRecord;
  tree: Workspace;
  en: boolean;
}

export function NameForm({ model, form, tree, en }: NameFormProps) {
  const title = formTitles[form.kind][en ? 1 : 0];
  const place = en ? 'Location' : '创建位置';
  const where = form.at.rel !== '' ? form.at.rel : rootTitle(findRoot(tree, form.at.root), en);
  const escape = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    event.stopPropagation();
    model.closeForm();
  };
  return (
    <section className="inline-name" aria-label={title} onKeyDown={escape}>
      <h3>{title}</h3>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          model.submitForm();
        }}
      >
        {form.kind === 'folder' && (
          <label className="folder-place">
            {place}
            <select
              aria-label={place}
              value={form.placement ?? 'inside'}
              onChange={(event) => model.editForm({ placement: event.target.value === 'peer' ? 'peer' : 'inside' })}
            >
              <option value="peer">{en ? 'Alongside Library' : '与文稿箱同级'}</option>
              <option value="inside">{`${en ? 'Inside current folder' : '当前文件夹内'} · ${where}`}</option>
            </select>
          </label>
        )}
        <input
          className="name-field"
          aria-label={en ? 'Name' : '名称'}
          placeholder={en ? 'Folder name' : '文件夹名称'}
          value={form.text}
          autoFocus
          onChange={(event) => model.editForm({ text: event.target.value })}
        />
        <footer>
          <button type="button" onClick={model.closeForm}>
            {en ? 'Cancel' : '取消'}
          </button>
          <button type="submit" className="primary" disabled={!canConfirm(form)}>
            {en ? 'Confirm' : '确认'}
          </button>
        </footer>
      </form>
    </section>
  );
}
