// The entries of a full-pane page repeated in the middle column: drawn into
// the column's host element through a portal (nothing without a host), as a
// windowed list of 60 px rows. Each entry can be chosen, and one that can
// be removed also gets a delete button. While busy, or with no entries, one
// line says so instead.
import { createPortal } from 'react-dom';
import { Icon } from './Icon';
import type { IconName } from './icons';
import { VirtualList } from './VirtualList';

export interface ContextEntry {
  // Unique in the list.
  id: string;
  name: string;
  detail?: string | undefined;
  icon: IconName;
  active: boolean;
  select: () => void;
  // Shows the delete button.
  remove?: (() => void) | undefined;
}

export interface ContextListProps {
  host: Element | null;
  label: string;
  entries: readonly ContextEntry[];
  busy: boolean;
  disabled: boolean;
  empty: string;
  en: boolean;
}

export const contextRowHeight = 60;

export function ContextList({ host, label, entries, busy, disabled, empty, en }: ContextListProps) {
  if (!host) return null;
  if (busy || entries.length === 0) {
    return createPortal(<p className="empty-list">{busy ? (en ? 'Loading…' : '正在读取…') : empty}</p>, host);
  }
  const purge = en ? 'Delete permanently' : '彻底删除';
  return createPortal(
    <VirtualList
      items={entries}
      height={contextRowHeight}
      label={label}
      className="context-list"
      row={(entry) => (
        <div key={entry.id} className="context-row" data-selected={String(entry.active)}>
          <button
            type="button"
            className="context-choice"
            data-entry={entry.id}
            aria-pressed={entry.active}
            title={entry.detail || entry.name}
            disabled={disabled}
            onClick={entry.select}
          >
            <strong>
              <Icon name={entry.icon} size={15} /> {entry.name}
            </strong>
            {entry.detail && <small>{entry.detail}</small>}
          </button>
          {entry.remove && (
            <button
              type="button"
              className="context-purge"
              title={purge}
              aria-label={`${purge} · ${entry.name}`}
              disabled={disabled}
              onClick={entry.remove}
            >
              <Icon name="trash" size={15} />
            </button>
          )}
        </div>
      )}
    />,
    host,
  );
}
