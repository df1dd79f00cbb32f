// The controls for the selected branch of a mind map: its title field,
// a new branch under it, moves among its siblings or to another parent,
// the way to its text, and its removal (asked twice).
import { useMemo, type CompositionEvent, type KeyboardEvent, type RefObject } from 'react';
import type { ParentChoice } from './mapView';
import { say, texts } from './texts';

export const titleLimit = 600;

export interface NodePanelProps {
  en: boolean;
  loaded: boolean;
  field: string;
  fieldRef: RefObject<HTMLInputElement | null>;
  isRoot: boolean;
  canMoveUp: boolean;
  canMoveDown: boolean;
  parent: string | null;
  parents: readonly ParentChoice[];
  hasSource: boolean;
  confirmRemoval: boolean;
  type(text: string, composing: boolean): void;
  composeStart(): void;
  composeEnd(text: string): void;
  commit(): void;
  addBranch(): void;
  moveUp(): void;
  moveDown(): void;
  moveTo(parent: string): void;
  goToText(): void;
  remove(): void;
}

export function NodePanel(props: NodePanelProps) {
  const { en, parents } = props;
  // A large map offers thousands of parents; typing a title leaves them be.
  const options = useMemo(
    () =>
      parents.map((choice) => (
        <option key={choice.id} value={choice.id}>
          {choice.text}
        </option>
      )),
    [parents],
  );
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    props.commit();
    event.currentTarget.blur();
  };
  return (
    <div className="node-panel">
      <label>
        {say(texts.nodeTitle, en)}
        <input
          ref={props.fieldRef}
          type="text"
          maxLength={titleLimit}
          value={props.field}
          disabled={!props.loaded}
          onChange={(event) => props.type(event.target.value, (event.nativeEvent as InputEvent).isComposing === true)}
          onCompositionStart={() => props.composeStart()}
          onCompositionEnd={(event: CompositionEvent<HTMLInputElement>) => props.composeEnd(event.currentTarget.value)}
          onKeyDown={onKeyDown}
          onBlur={() => props.commit()}
        />
      </label>
      <button type="button" disabled={!props.loaded} onClick={props.addBranch}>
        {say(texts.addBranch, en)}
      </button>
      <button
        type="button"
        aria-label={say(texts.moveUpLabel, en)}
        title={say(texts.moveUpTitle, en)}
        disabled={!props.canMoveUp}
        onClick={props.moveUp}
      >
        ↑
      </button>
      <button
        type="button"
        aria-label={say(texts.moveDownLabel, en)}
        title={say(texts.moveDownTitle, en)}
        disabled={!props.canMoveDown}
        onClick={props.moveDown}
      >
        ↓
      </button>
      <select
        aria-label={say(texts.moveToParent, en)}
        value={props.isRoot ? '' : (props.parent ?? '')}
        disabled={props.isRoot}
        onChange={(event) => props.moveTo(event.target.value)}
      >
        {props.isRoot ? <option value="">—</option> : options}
      </select>
      <button type="button" disabled={!props.hasSource} onClick={props.goToText}>
        {say(texts.goToText, en)}
      </button>
      <button type="button" disabled={props.isRoot} onClick={props.remove}>
        {say(props.confirmRemoval ? texts.confirmRemoval : texts.removeNode, en)}
      </button>
    </div>
  );
}
