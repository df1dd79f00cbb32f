// The workbench's one workspace controller: created on the first render,
// started when mounted and disposed when unmounted; the record re-renders
// its user whenever the controller's state changes.

import { useEffect, useState, useSyncExternalStore } from 'react';
import type { ManuscriptSession } from '../session/ManuscriptSession';
import { pageRoad } from './pageRoad';
import type { EditorHost, OpenManuscript, WorkspaceRoad } from './road';
import { WorkspaceController, type WorkspaceRecord } from './WorkspaceController';

export function useWorkspaceController(en: boolean): WorkspaceRecord<ManuscriptSession, HTMLElement>;
export function useWorkspaceController<S extends OpenManuscript, H extends EditorHost>(
  en: boolean,
  road: WorkspaceRoad<S, H>,
): WorkspaceRecord<S, H>;
export function useWorkspaceController(
  en: boolean,
  road: WorkspaceRoad<OpenManuscript, EditorHost> = pageRoad,
): WorkspaceRecord<OpenManuscript, EditorHost> {
  const [controller] = useState(() => new WorkspaceController(en, road));
  useEffect(() => {
    controller.start();
    return () => controller.dispose();
  }, [controller]);
  useEffect(() => controller.setLanguage(en), [controller, en]);
  return useSyncExternalStore(controller.subscribe, controller.record);
}
