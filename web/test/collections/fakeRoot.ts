// A root's manifest as the core keeps it, answering `materials` and
// `trash_preview` and applying the four collection changes by the core's
// rules: an idea replaced or removed only while it still holds `expected`,
// a purge only against the current revision. Every change gives a new
// revision. Calls can be held at a gate to play what happens meanwhile; a
// held `materials` reply holds the manifest as it was when called.
import type { Change } from '../../src/workspace/change';
import type { ChangeResult } from '../../src/workspace/workspace';
import type { Materials } from '../../src/collections/materials';

import { ScriptedCalls } from '../scriptedCalls';

export type { Call } from '../scriptedCalls';

// A trashed file's text or a trashed folder's child names.
export type TrashedEntry = { text: string } | { children: string[] };

export class FakeRoot extends ScriptedCalls {
  notes: string[] = [];
  tags: Record<string, string[]> = {};
  trash: Record<string, string> = {};
  entries: Record<string, TrashedEntry> = {};
  revision: string | null = 'rev-0';
  readonly changes: Change[] = [];
  private generation = 0;

  // A held or failed change goes by the name "change".
  constructor(readonly id = 'r1') {
    super();
  }

  bump(): void {
    this.revision = `rev-${++this.generation}`;
  }

  async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    if (name === 'materials') {
      // Read when the call is made: a held reply is one slow to arrive.
      const reply: Materials & { version: number } = {
        version: 1,
        trash: { ...this.trash },
        notes: [...this.notes],
        tags: structuredClone(this.tags),
        revision: this.revision,
      };
      await this.pass(name);
      if (args['root'] !== this.id) throw 'UNKNOWN_ROOT';
      return reply;
    }
    await this.pass(name);
    if (name === 'trash_preview') return this.preview(String(args['key']), Number(args['offset']));
    throw `Command ${name} not found`;
  }

  // Pages of 16384 characters of an ASCII text stand in for bytes.
  private preview(key: string, offset: number) {
    const entry = this.entries[key];
    if (!Object.hasOwn(this.trash, key) || !entry) throw 'INVALID_TRASH_ENTRY';
    if ('children' in entry) return { text: [...entry.children].sort().join('\n'), next: null, folder: true };
    if (offset > entry.text.length) throw 'INVALID_PATH';
    const end = Math.min(entry.text.length, offset + 16384);
    return { text: entry.text.slice(offset, end), next: end < entry.text.length ? end : null, folder: false };
  }

  change = async (change: Change): Promise<ChangeResult> => {
    this.changes.push(change);
    await this.pass('change');
    switch (change.kind) {
      case 'note': {
        const { index, text, expected } = change;
        if (index === undefined || index === null) {
          this.notes.push(text ?? '');
        } else {
          if (index >= this.notes.length || this.notes[index] !== expected) throw 'IDEA_CHANGED';
          if (text === undefined || text === null) this.notes.splice(index, 1);
          else this.notes[index] = text;
        }
        break;
      }
      case 'tag': {
        const tag = change.tag.trim();
        if (tag === '') throw 'INVALID_NAME';
        const own = this.tags[change.at.rel] ?? [];
        if (change.remove) this.tags[change.at.rel] = own.filter((t) => t !== tag);
        else if (!own.includes(tag)) this.tags[change.at.rel] = [...own, tag];
        break;
      }
      case 'restore':
        if (!Object.hasOwn(this.trash, change.key)) throw 'INVALID_TRASH_ENTRY';
        delete this.trash[change.key];
        break;
      case 'purgeTrash':
        if (change.revision !== this.revision) throw 'TRASH_CHANGED';
        for (const key of change.keys) delete this.trash[key];
        break;
      default:
        throw `not a collection change: ${change.kind}`;
    }
    this.bump();
    return { tree: { roots: [] }, selection: null };
  };
}
