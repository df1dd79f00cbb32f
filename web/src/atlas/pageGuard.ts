// The outline page's hold on leaving: while a map save or a title edit is
// in progress (`blocked`), a navigation is kept instead of run, a later one
// replacing it, and the kept one runs once the page is unblocked.
//
// Every navigation first takes the focus away from the focused element, so
// a title edit still in its field is committed (and its save started, which
// blocks) before the guard decides.

export class PageGuard {
  private blocked = false;
  private pending: (() => void) | null = null;
  private gone = false;

  constructor(
    private readonly blur: () => void,
    private readonly show: (blocked: boolean) => void,
  ) {}

  get isBlocked(): boolean {
    return this.blocked;
  }

  readonly run = (navigation: () => void): void => {
    this.blur();
    if (this.blocked) this.pending = navigation;
    else navigation();
  };

  readonly setBlocked = (blocked: boolean): void => {
    if (this.gone) return;
    this.blocked = blocked;
    this.show(blocked);
    if (blocked || !this.pending) return;
    const navigation = this.pending;
    this.pending = null;
    navigation();
  };

  // The page went: a kept navigation is dropped, and a save that ends later
  // changes nothing here.
  dispose(): void {
    this.gone = true;
    this.pending = null;
  }
}

// Takes the focus from whatever holds it, which fires its blur at once.
export function blurFocused(): void {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement || focused instanceof SVGElement) focused.blur();
}
