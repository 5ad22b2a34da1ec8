export interface TextPart {
  text: string;
  hit: boolean;
}

// The snippet split at each case-insensitive occurrence of the query, left to right,
// without overlaps.
export function highlightParts(snippet: string, query: string): TextPart[] {
  const needle = query.toLowerCase();
  if (needle === "") return snippet === "" ? [] : [{ text: snippet, hit: false }];
  const haystack = snippet.toLowerCase();
  const parts: TextPart[] = [];
  let from = 0;
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, from)) {
    if (at > from) parts.push({ text: snippet.slice(from, at), hit: false });
    parts.push({ text: snippet.slice(at, at + needle.length), hit: true });
    from = at + needle.length;
  }
  if (from < snippet.length) parts.push({ text: snippet.slice(from), hit: false });
  return parts;
}
