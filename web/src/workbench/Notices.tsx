// The notices under the editor bar: the current root's unreadable manifest,
// and the failure of the last operation, with a copy and a reload offered
// while the open manuscript has unsaved edits.
import { errorMessage } from '../errors';
import type { PageModel } from './pageModel';

export interface NoticesProps {
  model: PageModel;
  error: string;
  warning: boolean;
  dirty: boolean;
  docOpen: boolean;
  en: boolean;
}

export function Notices({ model, error, warning, dirty, docOpen, en }: NoticesProps) {
  if (error === '') {
    if (!warning) return null;
    return (
      <p className="notice" role="status">
        {en
          ? 'The manifest could not be read; showing folders from disk. Check manifest.json.'
          : '目录清单无法读取，现按磁盘目录展示。请核对 manifest.json。'}
      </p>
    );
  }
  const { controller } = model;
  return (
    <div className="notice" role="alert">
      <span>{errorMessage(error, en)}</span>
      {dirty && (
        <button type="button" onClick={() => void controller.dirtyCopy()}>
          {en ? 'Save a copy' : '另存副本'}
        </button>
      )}
      {dirty && docOpen && (
        <button type="button" onClick={model.offerReload}>
          {en ? 'Reload' : '重新读取'}
        </button>
      )}
      <button type="button" aria-label={en ? 'Dismiss' : '关闭提示'} onClick={() => controller.setError('')}>
        ×
      </button>
    </div>
  );
}
