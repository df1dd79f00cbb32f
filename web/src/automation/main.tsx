// The test page: built only into test builds and served only to a program
// started for automation. It shows one fixture, chosen by the query
// ("?fixture=frame&theme=night&size=large&lang=en"), with the real
// stylesheet and the page's command road, so that journeys and benchmarks
// can look at components in the real engine.
import { Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import '../style.css';
import '../transport';
import { fixtures, isFixtureName } from './fixtures';

const params = new URLSearchParams(location.search);
const root = document.documentElement;
root.lang = params.get('lang') === 'en' ? 'en' : 'zh-CN';
root.dataset['theme'] = params.get('theme') === 'night' ? 'night' : 'day';
root.dataset['uiSize'] = params.get('size') === 'large' ? 'large' : 'standard';

const name = params.get('fixture') ?? 'frame';
const mount = document.getElementById('root');
if (mount) {
  const Fixture = isFixtureName(name) ? fixtures[name] : null;
  createRoot(mount).render(
    Fixture ? (
      <Suspense fallback={null}>
        <Fixture params={params} />
      </Suspense>
    ) : (
      <p role="alert">No fixture "{name}"</p>
    ),
  );
}
