// What jsdom does not lay out: element widths and heights taken from a
// table the test fills, and resize observers that report when the test says.
import { vi } from 'vitest';

const observers = new Set<FakeResizeObserver>();

class FakeResizeObserver {
  private readonly watched = new Set<Element>();
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(target: Element): void {
    this.watched.add(target);
    observers.add(this);
    // Like the engine's, the first notification follows observing.
    queueMicrotask(() => this.notify());
  }
  unobserve(target: Element): void {
    this.watched.delete(target);
  }
  disconnect(): void {
    this.watched.clear();
    observers.delete(this);
  }
  notify(): void {
    if (this.watched.size > 0) this.callback([], this as unknown as ResizeObserver);
  }
}

// Widths by class name; an element's inline width wins over its natural
// width, as in the stylesheet.
export const naturalWidth = new Map<string, number>();

const natural = (element: Element): number =>
  [...element.classList].map((name) => naturalWidth.get(name)).find((width) => width !== undefined) ?? 0;

export function installFakeLayout(): void {
  naturalWidth.clear();
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const inline = Number.parseFloat(this.style.width);
    const width = Number.isFinite(inline) ? inline : natural(this);
    return { x: 0, y: 0, left: 0, top: 0, width, height: 0, right: width, bottom: 0, toJSON: () => ({}) };
  });
}

export function resizeAll(): void {
  for (const observer of [...observers]) observer.notify();
}
