// A Storage kept in memory, and one whose every use throws.
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
  keys(): string[] {
    return [...this.items.keys()].sort();
  }
}

export const brokenStorage = new Proxy({} as Storage, {
  get() {
    throw new Error('storage unavailable');
  },
});

// A storage in memory whose reads, or writes and removals, throw, as a
// storage does that is locked, full or read-only.
export class FailingStorage extends MemoryStorage {
  constructor(
    private readonly failing: { reads?: boolean; writes?: boolean },
    held: Record<string, string> = {},
  ) {
    super();
    for (const [key, value] of Object.entries(held)) super.setItem(key, value);
  }
  override getItem(key: string): string | null {
    if (this.failing.reads) throw new Error('storage read refused');
    return super.getItem(key);
  }
  override key(index: number): string | null {
    if (this.failing.reads) throw new Error('storage read refused');
    return super.key(index);
  }
  override setItem(key: string, value: string): void {
    if (this.failing.writes) throw new Error('storage write refused');
    super.setItem(key, value);
  }
  override removeItem(key: string): void {
    if (this.failing.writes) throw new Error('storage write refused');
    super.removeItem(key);
  }
}
