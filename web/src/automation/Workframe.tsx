// The workbench's frame as the Workbench lays it out: sidebar, middle
// column and writing column with their dividers, the editor bar and the
// writing body, with the page style of the default preferences. Fixtures
// fill its places.
import type { CSSProperties, ReactNode } from 'react';
import { ColumnDivider } from '../components/ColumnDivider';
import { defaultPreferences as prefs } from '../preferences';

export interface WorkframeProps {
  en: boolean;
  sidebar?: ReactNode;
  middle?: ReactNode;
  bar?: ReactNode;
  page?: ReactNode;
  inspector?: ReactNode;
  after?: ReactNode;
  // The workbench's typewriter mode.
  typewriter?: boolean;
}

const pageStyle = {
  '--text-size': `${prefs.size}px`,
  '--leading': String(prefs.leading),
  '--paragraph-gap': `${prefs.gap}px`,
  '--text-width': `${prefs.width}px`,
  '--indent': `${prefs.indent}em`,
  '--text-align': prefs.align,
} as CSSProperties;

export function Workframe({ en, sidebar, middle, bar, page, inspector, after, typewriter = false }: WorkframeProps) {
  return (
    <main
      className="workbench"
      data-typewriter={typewriter ? 'true' : 'false'}
      data-focus="false"
      data-left="true"
      data-middle="true"
      style={pageStyle}
    >
      <aside id="sidebar" className="sidebar">
        {sidebar}
      </aside>
      <ColumnDivider column="sidebar" en={en} />
      <section id="middle" className="middle">
        {middle}
      </section>
      <ColumnDivider column="middle" en={en} />
      <section className="writing">
        <div className="editor-bar">{bar}</div>
        <div className="writing-body" data-inspector={inspector ? 'true' : 'false'}>
          <div className="page-content">{page}</div>
          {inspector}
        </div>
      </section>
      {after}
    </main>
  );
}
