// The Trash page's body: the open purge confirmation, then one row per
// entry that expands into its preview, with Restore and Delete permanently.
import type { RefObject } from 'react';
import { Icon } from '../components/Icon';
import type { TrashRow } from './materials';
import { purgeQuestion, type PurgeConfirmation } from './purge';
import { TrashPreview } from './TrashPreview';
import { say, texts } from './texts';

export interface TrashBodyProps {
  root: string;
  rows: readonly TrashRow[];
  expanded: string | null;
  toggle(key: string): void;
  restore(key: string): void;
  askPurge(key: string): void;
  purge: PurgeConfirmation | null;
  confirmPurge(purge: PurgeConfirmation): void;
  cancelPurge(): void;
  // The confirmation's first button, which a purge asked from the middle
  // column focuses.
  cancelButton: RefObject<HTMLButtonElement | null>;
  busy: boolean;
  en: boolean;
}

export function TrashBody(props: TrashBodyProps) {
  const { root, rows, expanded, purge, busy, en } = props;
  const locked = busy || purge !== null;
  return (
    <>
      {purge && (
        <div className="trash-confirm" role="group" aria-label={say(en, texts.confirmPermanent)}>
          <p>{purgeQuestion(purge, en)}</p>
          <p>{say(en, texts.cannotRestore)}</p>
          <button type="button" ref={props.cancelButton} disabled={busy} onClick={props.cancelPurge}>
            {say(en, texts.cancel)}
          </button>
          <button type="button" className="danger-action" disabled={busy} onClick={() => props.confirmPurge(purge)}>
            {say(en, purge.all ? texts.confirmEmpty : texts.confirmDelete)}
          </button>
        </div>
      )}
      {rows.length === 0 && <p className="collection-empty">{say(en, texts.emptyTrash)}</p>}
      {rows.map(({ key, path, name }) => (
        <div key={key} className="collection-row" data-trash-key={key}>
          <button
            type="button"
            className="trash-entry"
            aria-expanded={expanded === key}
            onClick={() => props.toggle(key)}
          >
            <Icon name="doc" size={16} />
            <strong>{name}</strong>
            <small>{path}</small>
          </button>
          <button type="button" disabled={locked} onClick={() => props.restore(key)}>
            {say(en, texts.restore)}
          </button>
          <button type="button" disabled={locked} onClick={() => props.askPurge(key)}>
            {say(en, texts.deletePermanently)}
          </button>
          {expanded === key && <TrashPreview key={key} root={root} entry={key} en={en} />}
        </div>
      ))}
    </>
  );
}
