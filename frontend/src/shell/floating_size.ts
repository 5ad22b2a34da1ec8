// The floating chat window's last size, in logical pixels. Plain JSON {"w", "h"}; a
// stored value counts only when both are numbers of at least the window's minimum.
export const kFloatingSizeKey = "kestrelon:floating-chat-size";
export const kFloatingMin = 300;

export interface LogicalSize {
  w: number;
  h: number;
}

const isUsable = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= kFloatingMin;

export function readFloatingSize(storage: Pick<Storage, "getItem">): LogicalSize | null {
  try {
    const text = storage.getItem(kFloatingSizeKey);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const { w, h } = value as Record<string, unknown>;
    return isUsable(w) && isUsable(h) ? { w, h } : null;
  } catch {
    return null;
  }
}

// The logical size for an inner size in device pixels, or null when it is too small to keep.
export function logicalSize(width: number, height: number, scale: number): LogicalSize | null {
  const factor = Number.isFinite(scale) && scale > 0 ? scale : 1;
  const size = { w: Math.round(width / factor), h: Math.round(height / factor) };
  return isUsable(size.w) && isUsable(size.h) ? size : null;
}

export function storeFloatingSize(storage: Pick<Storage, "setItem">, size: LogicalSize): void {
  try {
    storage.setItem(kFloatingSizeKey, JSON.stringify(size));
  } catch {
    // Unavailable storage: the window opens at the backend's size next time.
  }
}

// The conversation the floating window shows: the conv parameter after the hash's "?".
export function floatingConversationId(hash: string): string | null {
  const at = hash.indexOf("?");
  if (at < 0) return null;
  const id = new URLSearchParams(hash.slice(at + 1)).get("conv");
  return id === null || id === "" ? null : id;
}
