// One icon of the set, `size` pixels square, hidden from assistive
// technology: the control that shows it carries the label. `iconSvg` gives
// the same element without a component of its own, for views that draw
// thousands of icons (the library tree), where each component costs React
// work on every mount and unmount.
import type { ReactElement } from 'react';
import { iconPaths, iconStroke, type IconName } from './icons';

export interface IconProps {
  name: IconName;
  size?: number;
}

export function Icon({ name, size = 17 }: IconProps) {
  return iconSvg(name, size);
}

export function iconSvg(name: IconName, size = 17): ReactElement {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth={iconStroke(name)}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <path d={iconPaths[name]} />
    </svg>
  );
}
