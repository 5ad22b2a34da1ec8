// Whether `text` holds `prefix` at `at`. A streamed text is checked against the whole of
// what was read of it before at every growth. Comparing a slice in one piece costs the
// same as a prefix test in the page's engine, and much less in node's, whose prefix test
// goes character by character: most of the time of each growth of a 200 000-character
// code block went there.
export function holdsAt(text: string, prefix: string, at = 0): boolean {
  return text.length - at >= prefix.length && text.slice(at, at + prefix.length) === prefix;
}
