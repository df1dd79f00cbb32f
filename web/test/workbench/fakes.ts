// Stand-ins around the workbench's model: one core that records every
// command of the controller and the workbench in one log and answers what
// the test sets (or holds a command back), open manuscripts with a real
// editor state (history, read-only while previewed or frozen), and the
// window's frames, focus and document.
import { history } from '@codemirror/commands';
import { Compartment, EditorState, Transaction, type TransactionSpec } from '@codemirror/state';
import { searchHighlight } from '../../src/editor/searchHighlight';
import { EventHub } from '../../src/events';
import { baseName, type Item } from '../../src/items';
import { defaultPreferences, type Preferences } from '../../src/preferences';
import type { Analysis } from '../../src/session/analysis';
import type { SessionHooks, TypesettingReply } from '../../src/session/ManuscriptSession';
import type { BenchSession, BenchView } from '../../src/workbench/benchSession';
import { WorkbenchModel, type WorkbenchRoad } from '../../src/workbench/WorkbenchModel';
import type { EditorHost, WorkspaceRoad } from '../../src/workspace/road';
import type { Workspace } from '../../src/workspace/workspace';
import { Gate, settle } from '../workspace/fakeRoad';

export { Gate, settle };

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

export class FakeCore {
  readonly calls: Call[] = [];
  readonly log: string[] = [];
  readonly answers = new Map<string, Answer>();
  readonly held = new Map<string, Gate>();
  readonly files = new Map<string, string>();
  tree: Workspace;

  constructor(tree: Workspace) {
    this.tree = tree;
    const noSelection = () => ({ tree: this.tree, selection: null });
    this.answers.set('workspace', () => this.tree);
    this.answers.set('mutate', noSelection);
    this.answers.set('read_typesetting', () => ({ styles: {}, token: null, titleLine: false }));
    for (const name of ['window_action', 'appearance', 'tidy_folder', 'collect_drop']) this.answers.set(name, () => null);
  }

  named(name: string): Call[] {
    return this.calls.filter((call) => call.name === name);
  }

  names(): string[] {
    return this.calls.map((call) => call.name);
  }

  // Holds the next call of the command until the gate opens.
  hold(name: string): Gate {
    const gate = new Gate();
    this.held.set(name, gate);
    return gate;
  }

  async invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ name, args: structuredClone(args) });
    this.log.push(`call ${name}`);
    const gate = this.held.get(name);
    if (gate) {
      this.held.delete(name);
      await gate.promise;
    }
    const answer = this.answers.get(name);
    if (!answer) throw `unexpected command ${name}`;
    return (await answer(args)) as T;
  }
}

const reading = new Compartment();
const freezing = new Compartment();
const readOnly = EditorState.readOnly.of(true);

class FakeView implements BenchView {
  state: EditorState;
  readonly contentDOM;

  constructor(
    private readonly session: FakeSession,
    text: string,
  ) {
    this.state = EditorState.create({ doc: text, extensions: [history(), searchHighlight, reading.of([]), freezing.of([])] });
    const content = { tagName: 'DIV' } as unknown as Element;
    this.contentDOM = {
      element: content,
      label: '',
      setAttribute(_name: string, value: string) {
        this.label = value;
      },
      contains: (node: Node | null) => node === (content as unknown as Node),
    };
  }

  dispatch(tr: Transaction): void;
  dispatch(...specs: TransactionSpec[]): void;
  dispatch(...args: unknown[]): void {
    const first = args[0];
    const tr = first instanceof Transaction ? first : this.state.update(...(args as TransactionSpec[]));
    this.state = tr.state;
  }

  focus(): void {
    this.session.core.log.push(`focus ${this.session.name}`);
  }

  requestMeasure(): void {
    this.session.core.log.push(`measure ${this.session.name}`);
  }
}

export class FakeSession implements BenchSession {
  isDirty = false;
  inComposition = false;
  frozen = false;
  dead = false;
  readonly view: FakeView;
  readonly previews: boolean[] = [];
  // Failures or held saves the next flushes answer, in turn.
  readonly flushes: (string | Gate | null)[] = [];
  analysisValue: Analysis = { words: 0, characters: 0, lines: 1, headings: [] };

  constructor(
    readonly core: FakeCore,
    readonly at: Item,
    public revision: string,
    text: string,
    readonly hooks: SessionHooks,
  ) {
    this.view = new FakeView(this, text);
  }

  get name(): string {
    return baseName(this.at.rel);
  }

  get text(): string {
    return this.view.state.doc.toString();
  }

  // Types text at the end, as the writer would.
  type(text: string): void {
    const end = this.view.state.doc.length;
    this.view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length } });
    this.isDirty = true;
  }

  async flush(): Promise<void> {
    this.core.log.push(`flush ${this.name}`);
    const next = this.flushes.shift() ?? null;
    if (next instanceof Gate) await next.promise;
    else if (next !== null) throw next;
    if (this.isDirty) this.revision = `${this.revision}+`;
    this.isDirty = false;
  }

  freeze(on: boolean): void {
    this.frozen = on;
    this.view.dispatch({ effects: freezing.reconfigure(on ? readOnly : []) });
    this.core.log.push(`freeze ${this.name} ${on}`);
  }

  preview(on: boolean): void {
    this.previews.push(on);
    this.view.dispatch({ effects: reading.reconfigure(on ? readOnly : []) });
  }

  jump(offset: number): void {
    this.view.dispatch({ selection: { anchor: offset } });
    this.core.log.push(`jump ${this.name} ${offset}`);
  }

  analysis(): Promise<Analysis> {
    return Promise.resolve(this.analysisValue);
  }

  persistPosition(): void {
    this.core.log.push(`caret ${this.name}`);
  }

  destroy(): void {
    this.dead = true;
    this.core.log.push(`destroy ${this.name}`);
  }
}

export class FakeHost implements EditorHost {
  replaceChildren(): void {}
}

export class FakeControllerRoad implements WorkspaceRoad<FakeSession, FakeHost> {
  readonly sessions: FakeSession[] = [];
  readonly hub = new EventHub((error) => {
    throw error;
  });

  constructor(readonly core: FakeCore) {}

  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
    return this.core.invoke<T>(name, args);
  }

  async readDocument(item: Item) {
    const text = this.core.files.get(`${item.root}:${item.rel}`);
    if (text === undefined) throw 'MISSING';
    return { revision: `rev ${item.rel}`, text };
  }

  async listen(event: string, listener: (payload: unknown) => void) {
    return this.hub.listen(event, listener);
  }

  onCloseRequested(listener: () => void) {
    return this.listen('window-close-requested', () => listener());
  }

  openManuscript(_host: FakeHost, at: Item, revision: string, text: string, hooks: SessionHooks, _key: string, _t: TypesettingReply) {
    const session = new FakeSession(this.core, at, revision, text, hooks);
    this.sessions.push(session);
    this.core.log.push(`open ${session.name}`);
    return session;
  }

  visible = () => true;
  onWindowFocus = () => () => undefined;
  pixelRatio = () => 1;
  hitTestRow = () => null;
  storeCaret(): void {}
}

export class FakeWindow implements WorkbenchRoad {
  readonly frames: (() => void)[] = [];
  readonly editCommands: string[] = [];
  document = { lang: '', theme: '', uiSize: '' };
  focusedElement: Element | null = null;
  searchFieldSelected = 0;

  constructor(readonly core: FakeCore) {}

  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
    return this.core.invoke<T>(name, args);
  }

  nextFrame(step: () => void): () => void {
    this.frames.push(step);
    return () => {
      const at = this.frames.indexOf(step);
      if (at >= 0) this.frames.splice(at, 1);
    };
  }

  // Runs the steps waiting for the next frame.
  frame(): void {
    for (const step of this.frames.splice(0)) step();
  }

  setDocument(lang: string, theme: string, uiSize: string): void {
    this.document = { lang, theme, uiSize };
  }

  focused(): Element | null {
    return this.focusedElement;
  }

  editCommand(command: 'undo' | 'redo'): void {
    this.editCommands.push(command);
  }

  selectSearchField(): void {
    this.searchFieldSelected += 1;
  }
}

export interface Bench {
  model: WorkbenchModel<FakeSession, FakeHost>;
  core: FakeCore;
  road: FakeControllerRoad;
  window: FakeWindow;
  // The open manuscript.
  session(): FakeSession;
}

// A started workbench over the tree, its welcome step ended without a
// letter and the calls so far forgotten.
export async function startBench(tree: Workspace, prefs: Partial<Preferences> = {}): Promise<Bench> {
  const core = new FakeCore(tree);
  const road = new FakeControllerRoad(core);
  const window = new FakeWindow(core);
  const model = new WorkbenchModel(road, window, { ...defaultPreferences, ...prefs });
  model.controller.host.current = new FakeHost();
  model.start();
  await settle();
  core.calls.length = 0;
  core.log.length = 0;
  return { model, core, road, window, session: () => model.controller.session.current! };
}

export async function openIn(bench: Bench, at: Item, text = `text of ${at.rel}`): Promise<FakeSession> {
  bench.core.files.set(`${at.root}:${at.rel}`, text);
  await bench.model.controller.queue(() => bench.model.controller.open(at));
  bench.core.log.length = 0;
  bench.core.calls.length = 0;
  return bench.session();
}
