// The square icon button of toolbars and headers; its label is both its
// accessible name and its tooltip.
import { iconSvg } from './Icon';
import type { IconName } from './icons';

export interface ToolButtonProps {
  icon: IconName;
  label: string;
  action: () => void;
  active?: boolean;
  disabled?: boolean;
}

export function ToolButton({ icon, label, action, active = false, disabled = false }: ToolButtonProps) {
  return (
    <button
      type="button"
      className={active ? 'tool on' : 'tool'}
      title={label}
      aria-label={label}
      disabled={disabled}
      onClick={() => action()}
    >
      {iconSvg(icon)}
    </button>
  );
}
