// Mind maps and the outline page in jsdom over a `FakeMaps`: command calls
// are routed to the fake (mock the transport in the test file), the map's
// viewport has a size, and branches can be found under a point.
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import { invokeCommand } from '../../src/transport';
import { installFakeLayout } from '../components/fakeLayout';
import { FakeMaps, flushPromises } from './fakeMaps';

export const viewportSize = { w: 800, h: 430 };

export function route(fake: FakeMaps): void {
  vi.mocked(invokeCommand).mockImplementation(fake.invoke as typeof invokeCommand);
}

// jsdom lays nothing out: the map's viewport gets the size above, and the
// point under a pointer is whatever branch the test put there.
export let underPointer: Element | null = null;
export function pointAt(element: Element | null): void {
  underPointer = element;
}

export function installMapLayout(): void {
  installFakeLayout();
  underPointer = null;
  const size = (name: 'w' | 'h') =>
    function (this: HTMLElement) {
      return this.classList.contains('map-viewport') ? viewportSize[name] : 0;
    };
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(size('w'));
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(size('h'));
  document.elementFromPoint = () => underPointer;
}

export async function settle(): Promise<void> {
  await act(async () => {
    await flushPromises();
  });
}

export function branch(id: string): SVGGElement {
  const found = [...document.querySelectorAll<SVGGElement>('[data-branch]')].find(
    (element) => element.getAttribute('data-branch') === id,
  );
  if (!found) throw new Error(`no branch ${id}`);
  return found;
}

export const drawnBranches = (): string[] =>
  [...document.querySelectorAll('[data-branch]')].map((element) => element.getAttribute('data-branch')!);
