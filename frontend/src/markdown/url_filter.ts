// Link targets and image sources that may reach the page: relative ones and a few
// harmless schemes. Anything else (javascript:, data:, file:, vbscript: …) is emptied.

const kSafeSchemes = new Set(["http", "https", "irc", "ircs", "mailto", "xmpp"]);

export function filterUrl(url: string): string {
  const colon = url.indexOf(":");
  const firstDelimiter = url.search(/[/?#]/);
  if (colon < 0 || (firstDelimiter >= 0 && firstDelimiter < colon)) return url;
  // Browsers drop tabs and line breaks inside a scheme ("java\tscript:"); so does this test.
  const scheme = url.slice(0, colon).replace(/[\t\n\r]/g, "").trim().toLowerCase();
  return kSafeSchemes.has(scheme) ? url : "";
}
