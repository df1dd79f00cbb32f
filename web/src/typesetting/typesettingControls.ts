// The typesetting panel's five value controls and the rules of their
// numbers: how many decimals a value keeps, how a value is held to its
// range, and which typed texts count as a number.

import type { TypesettingKey } from '../editor/bands';

export type ControlKey = Exclude<TypesettingKey, 'align'>;

export interface TypesettingControl {
  key: ControlKey;
  zh: string;
  en: string;
  min: number;
  max: number;
  step: number;
  unit: string;
}

// In display order.
export const typesettingControls: readonly TypesettingControl[] = [
  { key: 'size', zh: '字号', en: 'Font size', min: 14, max: 34, step: 1, unit: 'px' },
  { key: 'leading', zh: '行距', en: 'Line height', min: 1.3, max: 2.8, step: 0.05, unit: '×' },
  { key: 'gap', zh: '段距', en: 'Paragraph spacing', min: 0, max: 32, step: 1, unit: 'px' },
  { key: 'width', zh: '正文行宽', en: 'Text width', min: 400, max: 1040, step: 10, unit: 'px' },
  { key: 'indent', zh: '首行缩进', en: 'First-line indent', min: 0, max: 3, step: 0.5, unit: 'em' },
];

export function decimalsOf(unit: string): number {
  return unit === '×' || unit === 'em' ? 2 : 0;
}

// Limited to [min, max], then cut to the decimals through the fixed-point
// text, which also drops the float noise of a step (1.85 + 0.05).
export function clampValue(value: number, min: number, max: number, decimals: number): number {
  return Number(Math.min(max, Math.max(min, value)).toFixed(decimals));
}

// An optional sign, then digits with an optional fraction or a fraction
// alone (".5"). Input methods type full-width digits and signs; NFKC makes
// them ASCII.
const typedNumber = /^[+-]?(?:\d+(?:\.\d+)?|\.\d+)$/;

export function parseTypedValue(typed: string): number | null {
  const text = typed.normalize('NFKC').trim();
  if (!typedNumber.test(text)) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}
