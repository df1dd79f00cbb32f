// Collection pages in jsdom over a `FakeRoot`: `invokeCommand` is routed to
// the fake (mock it in the test file), the page gets a middle-column host,
// and `settle` lets every reply and re-render land. The fake answers without
// timers, so one turn of the event loop settles it however slow the machine;
// only the time a test may take is raised, since a test cut off inside
// `act` would leave the next ones rendering nothing.
import { act, render } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { CollectionPage } from '../../src/collections/CollectionPage';
import type { CollectionPageProps } from '../../src/workbench/slots';
import { invokeCommand } from '../../src/transport';
import type { FakeRoot } from './fakeRoot';

vi.setConfig({ testTimeout: 30_000 });

const hosts = new Set<HTMLElement>();
afterEach(() => {
  for (const host of hosts) host.remove();
  hosts.clear();
});

export function route(fake: FakeRoot): void {
  vi.mocked(invokeCommand).mockImplementation(((name: string, args: Record<string, unknown> = {}) =>
    fake.invoke(name, args)) as typeof invokeCommand);
}

export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

export function pageProps(fake: FakeRoot, overrides: Partial<CollectionPageProps> = {}): CollectionPageProps {
  const host = document.createElement('div');
  host.className = 'context-body';
  document.body.append(host);
  hosts.add(host);
  return {
    contextHost: host,
    kind: 'notes',
    root: fake.id,
    title: 'Novel',
    at: null,
    en: true,
    change: fake.change,
    open: vi.fn(),
    close: vi.fn(),
    ...overrides,
  };
}

export async function showPage(fake: FakeRoot, overrides: Partial<CollectionPageProps> = {}) {
  route(fake);
  const props = pageProps(fake, overrides);
  const view = render(<CollectionPage {...props} />);
  await settle();
  return { props, view, host: props.contextHost! };
}
