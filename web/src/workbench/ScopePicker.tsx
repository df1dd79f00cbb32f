// The one control for choosing the current root or folder: a select over
// the library tree's roots and, unless only roots are wanted, their folders.
import { Icon } from '../components/Icon';
import { itemKey, type Item } from '../items';
import type { Workspace } from '../workspace/workspace';
import { scopeOptions } from './scopeOptions';

export interface ScopePickerProps {
  dir: Item;
  tree: Workspace;
  select: (item: Item) => void;
  rootsOnly?: boolean;
  en: boolean;
}

export function ScopePicker({ dir, tree, select, rootsOnly = false, en }: ScopePickerProps) {
  const options = scopeOptions(tree, rootsOnly, en);
  const label = en ? 'Library or folder' : '切换文稿箱或文件夹';
  return (
    <div className="scope-picker">
      <Icon name="folder" size={14} />
      <select
        aria-label={label}
        title={label}
        value={itemKey(dir)}
        onChange={(event) => {
          const chosen = options.find((option) => option.key === event.target.value);
          if (chosen && !chosen.disabled) select(chosen.item);
        }}
      >
        {options.map((option) => (
          <option key={option.key} value={option.key} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
      <Icon name="chevron" size={12} />
    </div>
  );
}
