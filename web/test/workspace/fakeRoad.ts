// Stand-ins around the workspace controller: a core whose commands answer
// what the test sets (and may be held back), the window's events, and open
// manuscripts that record what was done to them in one shared log.
import { EventHub } from '../../src/events';
import { baseName, type Item } from '../../src/items';
import type { SessionHooks, TypesettingReply } from '../../src/session/ManuscriptSession';
import type { RowHit } from '../../src/workspace/hitTestRow';
import type { EditorHost, OpenManuscript, WorkspaceRoad } from '../../src/workspace/road';
import type { ChangeResult, Node, Root, Workspace } from '../../src/workspace/workspace';

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

// A promise settled from outside.
export class Gate<T = void> {
  readonly promise: Promise<T>;
  open!: (value: T) => void;
  fail!: (reason: unknown) => void;
  constructor() {
    this.promise = new Promise<T>((resolve, reject) => {
      this.open = resolve;
      this.fail = reject;
    });
  }
}

// Lets every settled promise run its continuations.
export const settle = async (): Promise<void> => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

const name = (item: Item) => baseName(item.rel);

export class FakeSession implements OpenManuscript {
  isDirty = false;
  frozen = false;
  dead = false;
  label = '';
  head: number;
  text: string;
  // Failures the next flushes answer, in turn; a Gate holds a flush back.
  readonly flushes: (string | Gate | null)[] = [];
  readonly view;

  constructor(
    readonly road: FakeRoad,
    readonly at: Item,
    readonly revision: string,
    text: string,
    readonly hooks: SessionHooks,
    readonly positionKey: string,
    readonly typesetting: TypesettingReply,
  ) {
    this.text = text;
    this.head = Number(road.carets.get(positionKey) ?? 0);
    const session = this;
    this.view = {
      focus: () => road.log.push(`focus ${name(at)}`),
      state: {
        selection: { main: { get head() { return session.head; } } },
        doc: { toString: () => session.text },
      },
      contentDOM: { setAttribute: (_key: string, value: string) => (session.label = value) },
    };
  }

  async flush(): Promise<void> {
    this.road.log.push(`flush ${name(this.at)}`);
    const next = this.flushes.shift() ?? null;
    if (next instanceof Gate) await next.promise;
    else if (next !== null) throw next;
    this.isDirty = false;
  }

  freeze(on: boolean): void {
    this.frozen = on;
    this.road.log.push(`freeze ${name(this.at)} ${on}`);
  }

  persistPosition(): void {
    this.road.carets.set(this.positionKey, String(this.head));
    this.road.log.push(`caret ${name(this.at)}`);
  }

  destroy(): void {
    this.persistPosition();
    this.dead = true;
    this.road.log.push(`destroy ${name(this.at)}`);
  }
}

export class FakeHost implements EditorHost {
  emptied = 0;
  replaceChildren(): void {
    this.emptied += 1;
  }
}

export class FakeRoad implements WorkspaceRoad<FakeSession, FakeHost> {
  readonly calls: Call[] = [];
  readonly log: string[] = [];
  readonly sessions: FakeSession[] = [];
  readonly hub = new EventHub((error) => {
    throw error;
  });
  readonly focusListeners = new Set<() => void>();
  readonly carets = new Map<string, string>();
  readonly files = new Map<string, string>();
  readonly answers = new Map<string, Answer>();
  // Commands held back until their gate opens.
  readonly held = new Map<string, Gate>();
  // Listening answers when this gate opens, when set.
  listenGate: Gate | null = null;
  unlistened = 0;
  shown = true;
  ratio = 1;
  hit: (x: number, y: number) => RowHit | null = () => null;
  tree: Workspace;

  constructor(tree: Workspace) {
    this.tree = tree;
    this.answers.set('workspace', () => this.tree);
    this.answers.set('mutate', () => ({ tree: this.tree, selection: null }));
    this.answers.set('read_typesetting', () => ({ styles: {}, token: null, titleLine: false }));
    this.answers.set('window_action', () => null);
    this.answers.set('collect_drop', () => null);
  }

  names(): string[] {
    return this.calls.map((call) => call.name);
  }

  named(command: string): Call[] {
    return this.calls.filter((call) => call.name === command);
  }

  // The change a `mutate` answers next; a text fails it.
  answerMutate(...replies: (ChangeResult | string)[]): void {
    this.answers.set('mutate', () => {
      const reply = replies.shift();
      if (reply === undefined) throw 'no reply';
      if (typeof reply === 'string') throw reply;
      this.tree = reply.tree;
      return reply;
    });
  }

  async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ name: command, args: structuredClone(args) });
    const kind = command === 'mutate' ? ` ${(args['op'] as { kind: string }).kind}` : '';
    this.log.push(`call ${command}${kind}`);
    const gate = this.held.get(command);
    if (gate) {
      this.held.delete(command);
      await gate.promise;
    }
    const answer = this.answers.get(command);
    if (!answer) throw `unexpected command ${command}`;
    return (await answer(args)) as T;
  }

  async readDocument(item: Item) {
    this.log.push(`read ${name(item)}`);
    const gate = this.held.get('read_document');
    if (gate) {
      this.held.delete('read_document');
      await gate.promise;
    }
    const text = this.files.get(`${item.root}:${item.rel}`);
    if (text === undefined) throw 'MISSING';
    return { revision: `rev ${item.rel}`, text };
  }

  async listen(event: string, listener: (payload: unknown) => void) {
    if (this.listenGate) await this.listenGate.promise;
    const unlisten = this.hub.listen(event, listener);
    return () => {
      this.unlistened += 1;
      unlisten();
    };
  }

  onCloseRequested(listener: () => void) {
    return this.listen('window-close-requested', () => listener());
  }

  openManuscript(
    _host: FakeHost,
    at: Item,
    revision: string,
    text: string,
    hooks: SessionHooks,
    positionKey: string,
    typesetting: TypesettingReply,
  ): FakeSession {
    const session = new FakeSession(this, at, revision, text, hooks, positionKey, typesetting);
    this.sessions.push(session);
    this.log.push(`open ${name(at)}`);
    return session;
  }

  visible(): boolean {
    return this.shown;
  }

  onWindowFocus(listener: () => void) {
    this.focusListeners.add(listener);
    return () => {
      this.unlistened += 1;
      this.focusListeners.delete(listener);
    };
  }

  focusWindow(): void {
    for (const listener of [...this.focusListeners]) listener();
  }

  pixelRatio(): number {
    return this.ratio;
  }

  hitTestRow(x: number, y: number): RowHit | null {
    return this.hit(x, y);
  }

  storeCaret(key: string, offset: number): void {
    this.carets.set(key, String(offset));
  }
}

// A tree from a compact description: root id, then entries ("a/" a folder).
export function makeTree(...roots: [string, ...string[]][]): Workspace {
  return {
    roots: roots.map(([id, ...entries]): Root => ({
      id,
      path: id === 'managed' ? '/home/w/Documents/Velloma/文稿箱' : `/home/w/${id}`,
      managed: id === 'managed',
      peer: false,
      online: true,
      warning: null,
      nodes: entries.map((entry): Node => {
        const folder = entry.endsWith('/');
        const rel = folder ? entry.slice(0, -1) : entry;
        return { rel, title: folder ? '' : `T ${rel}`, folder };
      }),
    })),
  };
}
