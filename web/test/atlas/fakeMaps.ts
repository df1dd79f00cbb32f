// The core's map files as the page sees them: `load_diagram`,
// `save_diagram` with its compare-and-swap of revisions, `export_diagram`,
// and the two outline commands from canned replies. Calls can be held at a
// gate (the test releases them) or made to fail, to play what happens
// while a save is on its way.
import type { OutlineParagraph } from '../../src/atlas/chapter';
import type { Item } from '../../src/items';
import type { OutlineFile } from '../../src/atlas/outline';
import type { MapOverlay } from '../../src/atlas/overlay';

import { ScriptedCalls } from '../scriptedCalls';

export type { Call } from '../scriptedCalls';

interface Stored {
  revision: string;
  changes: MapOverlay;
}

export class FakeMaps extends ScriptedCalls {
  readonly files = new Map<string, Stored>();
  // A reply (or failure text) for every scope, or one for all.
  outline: OutlineFile[] | string | ((at: Item) => OutlineFile[] | string) = [];
  paragraphs: OutlineParagraph[] | string | ((args: Record<string, unknown>) => OutlineParagraph[]) = [];
  // What the export dialog answers: true (written) or false (cancelled).
  exportAnswer = true;
  private writes = 0;
  // Another program writes the map file.
  writeElsewhere(key: string, changes: MapOverlay): void {
    this.files.set(key, { revision: `rev-${++this.writes}`, changes });
  }

  readonly invoke = async <T>(name: string, args: Record<string, unknown> = {}): Promise<T> => {
    this.calls.push({ name, args });
    await this.pass(name);
    return this.answer(name, args) as T;
  };

  private answer(name: string, args: Record<string, unknown>): unknown {
    const key = args.key as string;
    switch (name) {
      case 'load_diagram': {
        const stored = this.files.get(key);
        return stored ? { revision: stored.revision, changes: stored.changes } : { revision: null, changes: {} };
      }
      case 'save_diagram': {
        const stored = this.files.get(key);
        if (args.revision === null && stored) throw 'MAP_CONFLICT';
        if (args.revision !== null && stored?.revision !== args.revision) throw 'CONFLICT';
        const revision = `rev-${++this.writes}`;
        this.files.set(key, { revision, changes: args.changes as MapOverlay });
        return revision;
      }
      case 'export_diagram':
        return this.exportAnswer;
      case 'book_outline': {
        const reply = typeof this.outline === 'function' ? this.outline(args.at as Item) : this.outline;
        if (typeof reply === 'string') throw reply;
        return reply;
      }
      case 'chapter_outline': {
        const reply = typeof this.paragraphs === 'function' ? this.paragraphs(args) : this.paragraphs;
        if (typeof reply === 'string') throw reply;
        return reply;
      }
      default:
        throw `unknown command ${name}`;
    }
  }
}

// Lets every pending promise settle.
export async function flushPromises(): Promise<void> {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}
