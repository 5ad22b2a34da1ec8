export function codeLengths(counts: readonly number[], maxLength: number): number[];
export function encodeWebpLossless(width: number, height: number, rgba: Uint8Array): Uint8Array;
