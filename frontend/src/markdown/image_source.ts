import { kOwnImageOrigins } from "../links/hosts";

// Where a picture's address leads: the app's own files or a host of the service load at
// once; another web host waits for the user (its host named); anything else is not
// drawn.
export type ImageSource =
  | { kind: "own"; url: string }
  | { kind: "outside"; url: string; host: string }
  | { kind: "none" };

export function imageSource(
  src: string | null | undefined,
  base: string = document.baseURI,
  own: readonly string[] = kOwnImageOrigins,
): ImageSource {
  if (!src) return { kind: "none" };
  let url: URL;
  try {
    url = new URL(src, base);
  } catch {
    return { kind: "none" };
  }
  // The app's scheme is no special scheme, whose origin reads "null": compared by parts.
  const page = new URL(base);
  if (url.protocol === page.protocol && url.host === page.host) return { kind: "own", url: url.href };
  if (url.protocol !== "https:" && url.protocol !== "http:") return { kind: "none" };
  if (own.includes(url.origin)) return { kind: "own", url: url.href };
  return { kind: "outside", url: url.href, host: url.host };
}
