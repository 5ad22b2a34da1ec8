// Stores that hold the signed-in account's data register how to clear themselves here,
// so a sign-out clears them without the session knowing each one.
const resets = new Set<() => void>();

export function registerAccountStoreReset(reset: () => void): () => void {
  resets.add(reset);
  return () => resets.delete(reset);
}

export function resetAccountStores(): void {
  for (const reset of resets) reset();
}
