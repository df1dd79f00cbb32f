// The workbench as it stands until its panels arrive: it holds the writer's
// preferences, shows their theme and size, tells the shell its appearance on
// start, and carries out the quit.
import { useEffect, useState } from 'react';
import { loadPreferences, type Preferences } from './preferences';
import { installQuitFlow } from './quitFlow';
import { invokeCommand, listen } from './transport';

function appearanceOf(prefs: Preferences) {
  return { en: prefs.en, dark: prefs.dark, focus: prefs.focus, doc: false, folder: false };
}

export function Workbench() {
  const [prefs] = useState(loadPreferences);

  useEffect(() => {
    const root = document.documentElement;
    root.lang = prefs.en ? 'en' : 'zh-CN';
    root.dataset['theme'] = prefs.dark ? 'night' : 'day';
    root.dataset['uiSize'] = prefs.uiSize;
    invokeCommand('appearance', appearanceOf(prefs)).catch(() => undefined);
  }, [prefs]);

  useEffect(() => {
    const installed = installQuitFlow({
      listen,
      closeWindow: () => invokeCommand('window_action', { action: 'close' }),
    });
    return () => {
      void installed.then((unlisten) => unlisten());
    };
  }, []);

  return <main className="workbench" />;
}
