import { Fragment, type ReactNode } from "react";

// The authenticator apps the set-up step names; they read the same in every language.
export const kAuthenticatorApps = ["Google Authenticator", "Microsoft Authenticator", "Authy"] as const;

// Splits `text` into plain runs and occurrences of `names`, leftmost first.
export function splitOnNames(text: string, names: readonly string[]): { text: string; named: boolean }[] {
  const runs: { text: string; named: boolean }[] = [];
  let rest = text;
  for (;;) {
    let at = -1;
    let name = "";
    for (const candidate of names) {
      const found = candidate === "" ? -1 : rest.indexOf(candidate);
      if (found >= 0 && (at < 0 || found < at || (found === at && candidate.length > name.length))) [at, name] = [found, candidate];
    }
    if (at < 0) break;
    if (at > 0) runs.push({ text: rest.slice(0, at), named: false });
    runs.push({ text: name, named: true });
    rest = rest.slice(at + name.length);
  }
  if (rest !== "") runs.push({ text: rest, named: false });
  return runs;
}

// Draws `text` with each of `names` in bold. The texts carry no markup, so the emphasis
// is found here rather than written into the text tables.
export function emphasiseNames(text: string, names: readonly string[]): ReactNode[] {
  return splitOnNames(text, names).map((run, index) => (run.named ? <strong key={index}>{run.text}</strong> : <Fragment key={index}>{run.text}</Fragment>));
}
