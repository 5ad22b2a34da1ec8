// Workspace media as data URLs, kept per page so a block expanded again shows at once.
// Bounded by size: the oldest-used entries go first, and one file larger than the whole
// bound is not kept at all.

export const kMediaCacheBytes = 48 * 1024 * 1024;

export class MediaCache {
  private readonly entries = new Map<string, string>();
  private used = 0;

  constructor(private readonly maxBytes: number = kMediaCacheBytes) {}

  get(path: string): string | undefined {
    const value = this.entries.get(path);
    if (value === undefined) return undefined;
    // Re-inserting marks it most recently used.
    this.entries.delete(path);
    this.entries.set(path, value);
    return value;
  }

  set(path: string, dataUrl: string): void {
    this.delete(path);
    // Data URLs are ASCII: one byte a character.
    const size = dataUrl.length;
    if (size > this.maxBytes) return;
    this.entries.set(path, dataUrl);
    this.used += size;
    for (const [oldest, value] of this.entries) {
      if (this.used <= this.maxBytes) break;
      this.entries.delete(oldest);
      this.used -= value.length;
    }
  }

  delete(path: string): void {
    const value = this.entries.get(path);
    if (value === undefined) return;
    this.entries.delete(path);
    this.used -= value.length;
  }

  get bytes(): number {
    return this.used;
  }
}

export const mediaCache = new MediaCache();
