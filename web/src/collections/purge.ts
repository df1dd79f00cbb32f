// The open request for permanent deletion, and what its confirmation asks.

import type { Materials } from './materials';

export interface PurgeConfirmation {
  keys: string[];
  // The materials revision the writer saw; the purge is refused natively
  // when the manifest changed since.
  revision: string;
  // The entry's original path, or the page title when all are deleted.
  label: string;
  all: boolean;
}

// One entry, or every current entry when no key is given; none while the
// materials carry no revision.
export function purgeConfirmation(materials: Materials | null, title: string, key?: string): PurgeConfirmation | null {
  if (!materials?.revision) return null;
  if (key === undefined) {
    return { keys: Object.keys(materials.trash), revision: materials.revision, label: title, all: true };
  }
  return { keys: [key], revision: materials.revision, label: materials.trash[key] ?? key, all: false };
}

export function purgeQuestion({ keys, label, all }: PurgeConfirmation, en: boolean): string {
  if (all) return en ? `Permanently delete ${keys.length} items from ${label}?` : `清空「${label}」的 ${keys.length} 项？`;
  return en ? `Permanently delete “${label}”?` : `彻底删除「${label}」？`;
}
