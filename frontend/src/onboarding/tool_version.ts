// The tool reports itself as its `--version` line ("kestrelon version v0.5.48"); a
// screen that writes its own "Version" before it shows only the number.
export function toolVersionNumber(reported: string): string {
  return /\d+\.\d+\.\d+(?:[-+][0-9A-Za-z.-]+)?/.exec(reported)?.[0] ?? reported;
}
