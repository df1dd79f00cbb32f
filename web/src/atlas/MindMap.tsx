// The map view of the outline page: a tree of outline nodes drawn as boxes
// joined by curves, with the writer's rearrangement (renamed, added, moved,
// hidden branches) loaded from and saved to the root's folder by a
// `MapSession`, and exported through a worker of its own. Folding and
// zoom are the view's alone and are not stored.
//
// The page rebuilds the component for every scope root, map key and
// regeneration, so all state here starts afresh with its map.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { Icon } from '../components/Icon';
import { useNextFrame } from '../components/useNextFrame';
import type { Item } from '../items';
import { invokeCommand } from '../transport';
import type { ExportFormat } from './drawExport';
import { layoutMap } from './layout';
import { MapCanvas } from './MapCanvas';
import { MapSession } from './mapSession';
import { mapStatusText } from './mapStatus';
import {
  centerScroll,
  fitZoom,
  initialCollapsed,
  initialZoom,
  parentChoices,
  siblingStep,
  zoomIn,
  zoomLabel,
  zoomOut,
} from './mapView';
import { NodePanel } from './NodePanel';
import { flattenTree, type OutlineNode } from './outline';
import { applyOverlay, moveBranch } from './overlay';
import { say, texts } from './texts';

export interface MindMapProps {
  source: OutlineNode;
  scope: Item;
  storageKey: string;
  en: boolean;
  blocked(blocked: boolean): void;
  jump(node: OutlineNode): void;
}

const labelDelay = 500;

const exportFormats: readonly (readonly [ExportFormat, string])[] = [
  ['svg', 'SVG'],
  ['opml', 'OPML'],
  ['mm', 'FreeMind (.mm)'],
];

const isExportFormat = (value: string): value is ExportFormat => exportFormats.some(([format]) => format === value);

export function MindMap({ source, scope, storageKey, en, blocked, jump }: MindMapProps) {
  const latest = useRef({ blocked, jump });
  useLayoutEffect(() => {
    latest.current = { blocked, jump };
  });
  const [session] = useState(
    () => new MapSession(scope, storageKey, { invoke: invokeCommand, blocked: (on) => latest.current.blocked(on) }),
  );
  const shown = useSyncExternalStore(session.subscribe, session.snapshot);

  const [selected, setSelected] = useState(source.id);
  const [format, setFormat] = useState<ExportFormat>('svg');
  const [field, setField] = useState('');
  const [confirmRemoval, setConfirmRemoval] = useState(false);
  const [zoom, setZoom] = useState(initialZoom);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => initialCollapsed(source));

  const viewportRef = useRef<HTMLDivElement | null>(null);
  const fieldRef = useRef<HTMLInputElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const composing = useRef(false);
  const centred = useRef(false);
  const exporting = useRef<AbortController | null>(null);
  const nextFrame = useNextFrame();

  const tree = useMemo(() => applyOverlay(source, shown.overlay), [source, shown.overlay]);
  const rows = useMemo(() => flattenTree(tree), [tree]);
  const layout = useMemo(() => layoutMap(tree, collapsed), [tree, collapsed]);
  const index = useMemo(() => new Map(layout.nodes.map((placed) => [placed.node.id, placed] as const)), [layout]);
  const byId = useMemo(() => new Map(rows.map((row) => [row.node.id, row] as const)), [rows]);

  const selectedRow = byId.get(selected) ?? rows[0]!;
  const node = selectedRow.node;
  const isRoot = selectedRow.parent === null;
  const siblings = selectedRow.parent === null ? [] : (byId.get(selectedRow.parent)?.node.children ?? []);
  const at = siblings.findIndex((sibling) => sibling.id === node.id);
  const up = siblingStep(siblings, at, 'up');
  const down = siblingStep(siblings, at, 'down');
  const choices = useMemo(() => parentChoices(rows, node.id), [rows, node.id]);
  const selectedId = useRef(node.id);
  useLayoutEffect(() => {
    selectedId.current = node.id;
  });

  const loading = useRef(false);
  useEffect(() => {
    if (loading.current) return;
    loading.current = true;
    void session.load();
  }, [session]);

  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const commitLabel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const outcome = session.commitLabel();
    if (outcome?.restore != null && outcome.id === selectedId.current) setField(outcome.restore);
  }, [session]);

  // Leaving: the timer goes; an edit still pending is committed, so the page
  // is not held by a field that is gone. An export still running is ended.
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      if (session.labelPending) session.commitLabel();
      exporting.current?.abort();
    },
    [session],
  );

  // The field follows the selected node's label unless it is being edited.
  useEffect(() => {
    if (session.labelPending?.id === node.id) return;
    setField(node.label);
  }, [session, node.id, node.label]);
  useEffect(() => setConfirmRemoval(false), [node.id]);

  const centerOn = useCallback(
    (id: string) => {
      const element = viewportRef.current;
      const placed = index.get(id);
      if (!element || !placed) return;
      const client = { x: 0, y: 0, w: element.clientWidth, h: element.clientHeight };
      const { left, top } = centerScroll(placed, zoom, client);
      element.scrollLeft = left;
      element.scrollTop = top;
    },
    [index, zoom],
  );

  useLayoutEffect(() => {
    if (!shown.loaded || centred.current) return;
    centred.current = true;
    centerOn(tree.id);
  }, [shown.loaded, centerOn, tree.id]);

  const unfold = (id: string) =>
    setCollapsed((old) => {
      if (!old.has(id)) return old;
      const next = new Set(old);
      next.delete(id);
      return next;
    });
  const toggle = useCallback(
    (id: string) =>
      setCollapsed((old) => {
        const next = new Set(old);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    [],
  );

  const move = (id: string, parent: string, before?: string) => {
    const base = session.overlay;
    const next = moveBranch(tree, base, id, parent, before);
    if (next !== base && session.commit(next)) unfold(parent);
  };
  const moveRef = useRef(move);
  useLayoutEffect(() => {
    moveRef.current = move;
  });
  const drop = useCallback((id: string, parent: string) => moveRef.current(id, parent), []);
  const open = useCallback((target: OutlineNode) => latest.current.jump(target), []);
  const edit = useCallback((id: string) => {
    setSelected(id);
    fieldRef.current?.focus();
  }, []);

  const type = (text: string, composingNow: boolean) => {
    setField(text);
    session.editLabel(node.id, text, node.label);
    clearTimer();
    if (!composing.current && !composingNow) timer.current = setTimeout(commitLabel, labelDelay);
  };

  const addBranch = () => {
    const id = `note-${crypto.randomUUID()}`;
    const base = session.overlay;
    const taken = session.commit({
      ...base,
      added: { ...base.added, [id]: say(texts.newBranch, en) },
      parents: { ...base.parents, [id]: node.id },
    });
    if (!taken) return;
    unfold(node.id);
    setSelected(id);
    nextFrame(() => {
      fieldRef.current?.focus();
      fieldRef.current?.select();
    });
  };

  const remove = () => {
    if (isRoot) return;
    if (!confirmRemoval) {
      setConfirmRemoval(true);
      return;
    }
    const base = session.overlay;
    if (session.commit({ ...base, hidden: [...base.hidden, node.id] }) && selectedRow.parent !== null) {
      setSelected(selectedRow.parent);
    }
    setConfirmRemoval(false);
  };

  const exportMap = () => {
    const controller = new AbortController();
    exporting.current = controller;
    void session.exportMap(tree, format, en, controller.signal);
  };

  return (
    <div className="map-workspace">
      <div className="map-toolbar">
        <div className="zoom-tools">
          <button type="button" aria-label={say(texts.zoomOut, en)} onClick={() => setZoom(zoomOut)}>
            {'\u2212'}
          </button>
          <button
            type="button"
            title={say(texts.fit, en)}
            onClick={() => {
              const element = viewportRef.current;
              if (element) setZoom(fitZoom({ x: 0, y: 0, w: element.clientWidth, h: element.clientHeight }, layout));
            }}
          >
            {zoomLabel(zoom)}
          </button>
          <button type="button" aria-label={say(texts.zoomIn, en)} onClick={() => setZoom(zoomIn)}>
            {'\uff0b'}
          </button>
          <button type="button" title={say(texts.centerSelection, en)} onClick={() => centerOn(node.id)}>
            <Icon name="focus" size={14} />
          </button>
        </div>
        <select
          aria-label={say(texts.exportFormat, en)}
          value={format}
          onChange={(event) => {
            if (isExportFormat(event.target.value)) setFormat(event.target.value);
          }}
        >
          {exportFormats.map(([value, text]) => (
            <option key={value} value={value}>
              {text}
            </option>
          ))}
        </select>
        <button type="button" className="plain-action" disabled={!shown.loaded || shown.exporting} onClick={exportMap}>
          <Icon name="export" />
          {say(texts.exportMap, en)}
        </button>
      </div>
      <MapCanvas
        layout={layout}
        index={index}
        zoom={zoom}
        collapsed={collapsed}
        selected={node.id}
        en={en}
        viewportRef={viewportRef}
        select={setSelected}
        toggle={toggle}
        open={open}
        drop={drop}
        edit={edit}
      />
      <NodePanel
        en={en}
        loaded={shown.loaded}
        field={field}
        fieldRef={fieldRef}
        isRoot={isRoot}
        canMoveUp={up !== null}
        canMoveDown={down !== null}
        parent={selectedRow.parent}
        parents={choices}
        hasSource={node.source !== undefined}
        confirmRemoval={confirmRemoval}
        type={type}
        composeStart={() => {
          composing.current = true;
          clearTimer();
        }}
        composeEnd={(text) => {
          composing.current = false;
          type(text, false);
        }}
        commit={commitLabel}
        addBranch={addBranch}
        moveUp={() => up && selectedRow.parent !== null && move(node.id, selectedRow.parent, up.before)}
        moveDown={() => down && selectedRow.parent !== null && move(node.id, selectedRow.parent, down.before)}
        moveTo={(parent) => move(node.id, parent)}
        goToText={() => node.source && latest.current.jump(node)}
        remove={remove}
      />
      <footer className="map-footer">
        <p className="map-status" role="status">
          {mapStatusText(shown, en)}
        </p>
        {shown.error !== '' && shown.unsaved && (
          <>
            <button type="button" disabled={shown.saving} onClick={() => void session.saveChain()}>
              {say(texts.retry, en)}
            </button>
            <button type="button" disabled={shown.saving} onClick={() => void session.discard()}>
              {say(texts.discard, en)}
            </button>
          </>
        )}
      </footer>
    </div>
  );
}
