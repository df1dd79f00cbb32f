// The export sheet: the choices, and the last export's failure. It does
// not close while an export runs.
import { ModalSheet } from '../components/ModalSheet';
import { ExportChoices } from './ExportChoices';
import type { PageModel } from './pageModel';
import type { ExportSheetRecord } from './viewState';

export interface ExportSheetProps {
  model: PageModel;
  sheet: ExportSheetRecord;
  busy: boolean;
  en: boolean;
}

export function ExportSheet({ model, sheet, busy, en }: ExportSheetProps) {
  const error = model.exportMessage();
  return (
    <ModalSheet title={en ? 'Export manuscript' : '导出交稿'} close={model.closeExportSheet} en={en}>
      {error && <p role="alert">{error}</p>}
      <ExportChoices
        doc={sheet.doc}
        dir={sheet.dir}
        en={en}
        busy={busy}
        run={(item, format) => void model.exportText(item, format)}
      />
    </ModalSheet>
  );
}
