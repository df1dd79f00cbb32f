// The page's start: clean a profile of old keys once, then render the
// workbench. Nothing else runs at the top level.
import { createRoot } from 'react-dom/client';
import { firstRunCleanup } from './firstRun';
import { Workbench } from './Workbench';
import './style.css';

firstRunCleanup();
const root = document.getElementById('root');
if (root) createRoot(root).render(<Workbench />);
