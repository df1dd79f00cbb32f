// One value control of the typesetting panel: "−", a slider, "+" and a
// value field with its unit. Every value it sets is held to its range and
// decimals except the slider's, which the slider already keeps in range.
// The field keeps what is typed until it is left (commit) or Escape or an
// arrow key drops it; the panel rebuilds the control when the selection's
// ends move, which drops uncommitted typing too.
import { useState, type CSSProperties, type KeyboardEvent } from 'react';
import { clampValue, decimalsOf, parseTypedValue } from './typesettingControls';

export interface TypeSettingControlProps {
  name: string;
  value: number;
  min: number;
  max: number;
  step: number;
  unit: string;
  en: boolean;
  mixed: boolean;
  set: (value: number) => void;
}

// WebKit reports keys that an input method takes as code 229.
const composing = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.keyCode === 229;

export function TypeSettingControl({ name, value, min, max, step, unit, en, mixed, set }: TypeSettingControlProps) {
  const [typed, setTyped] = useState<string | null>(null);
  const decimals = decimalsOf(unit);
  const clamp = (number: number) => clampValue(number, min, max, decimals);
  const progress = { '--progress': `${((value - min) / (max - min)) * 100}%` } as CSSProperties;

  const commit = () => {
    if (typed === null) return;
    const number = parseTypedValue(typed);
    setTyped(null);
    if (number !== null) set(clamp(number));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    switch (event.key) {
      case 'Enter':
        event.preventDefault();
        event.currentTarget.blur();
        return;
      case 'Escape':
        // Only the typing goes, and the panel stays open; with nothing typed
        // the key goes on to close the panel.
        if (typed === null) return;
        event.preventDefault();
        event.stopPropagation();
        setTyped(null);
        return;
      case 'ArrowUp':
      case 'ArrowDown':
        event.preventDefault();
        setTyped(null);
        set(clamp(value + (event.key === 'ArrowUp' ? step : -step)));
        return;
      default:
        return;
    }
  };

  return (
    <div className="type-setting" role="group" aria-label={name}>
      <span className="type-name">{name}</span>
      <div className="type-stepper">
        <button
          type="button"
          aria-label={en ? `Decrease ${name}` : `减小${name}`}
          title={en ? `Decrease ${name}` : `减小${name}`}
          disabled={!mixed && value <= min}
          onClick={() => set(clamp(value - step))}
        >
          −
        </button>
        <input
          type="range"
          aria-label={name}
          min={min}
          max={max}
          step={decimals > 0 ? 0.01 : 1}
          value={value}
          style={progress}
          onChange={(event) => set(Number(event.target.value))}
        />
        <button
          type="button"
          aria-label={en ? `Increase ${name}` : `增大${name}`}
          title={en ? `Increase ${name}` : `增大${name}`}
          disabled={!mixed && value >= max}
          onClick={() => set(clamp(value + step))}
        >
          +
        </button>
      </div>
      <span className="type-value">
        <input
          type="text"
          inputMode="decimal"
          aria-label={en ? `${name} value` : `${name}数值`}
          value={typed ?? (mixed ? '' : String(value))}
          placeholder={mixed ? '—' : undefined}
          title={mixed ? (en ? 'Mixed values' : '选区数值不一致') : undefined}
          onFocus={(event) => event.currentTarget.select()}
          onChange={(event) => setTyped(event.target.value)}
          onBlur={commit}
          onKeyDown={onKeyDown}
        />
        <span className="type-unit">{unit}</span>
      </span>
    </div>
  );
}
