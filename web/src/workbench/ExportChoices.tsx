// The body of the export sheet: what to export (the open manuscript or the
// current folder) and in which format; the choice goes to `run`, the
// workbench's export, which saves first and calls the core.
import { useState } from 'react';
import type { Item } from '../items';
import type { FileFormat } from './menuCommands';

export interface ExportChoicesProps {
  doc: Item | null;
  dir: Item;
  en: boolean;
  run: (item: Item, format: FileFormat) => void;
  busy: boolean;
}

type Scope = 'doc' | 'folder';

// "DOCX" is the format the core calls "doc".
const formats: ReadonlyArray<readonly [FileFormat, string]> = [
  ['doc', 'DOCX'],
  ['md', 'MD'],
  ['txt', 'TXT'],
  ['pdf', 'PDF'],
];

export function ExportChoices({ doc, dir, en, run, busy }: ExportChoicesProps) {
  const [scope, setScope] = useState<Scope>(doc ? 'doc' : 'folder');
  const [format, setFormat] = useState<FileFormat>('doc');
  return (
    <div className="export-choices">
      <label>
        {en ? 'Scope' : '导出范围'}
        <select value={scope} onChange={(event) => setScope(event.target.value === 'doc' ? 'doc' : 'folder')}>
          {doc && <option value="doc">{en ? 'Current manuscript' : '当前文稿'}</option>}
          <option value="folder">{en ? 'Current folder' : '当前文件夹'}</option>
        </select>
      </label>
      <label>
        {en ? 'Format' : '文件格式'}
        <select
          value={format}
          onChange={(event) => setFormat(formats.find(([value]) => value === event.target.value)?.[0] ?? 'doc')}
        >
          {formats.map(([value, text]) => (
            <option key={value} value={value}>
              {text}
            </option>
          ))}
        </select>
      </label>
      <footer>
        <button
          type="button"
          className="primary"
          disabled={busy}
          onClick={() => run(scope === 'doc' && doc ? doc : dir, format)}
        >
          {en ? 'Export…' : '导出…'}
        </button>
      </footer>
    </div>
  );
}
