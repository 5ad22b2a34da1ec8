export function namedAssetPaths(root: string, built: readonly string[]): { paths: string[]; unmatched: { path: string; file: string }[] };
export function missingAssets(root: string, built: readonly string[], folder: string): string[];
