// The Markdown workers have no document: the entity decoder's browser build makes an
// element to decode with, so the workers take its plain build. Every build that bundles
// the workers (the app's, the bench pages') uses this, or its replies are drawn on the
// page's own thread instead.
const kPlainBuild = decodeURIComponent(new URL("../node_modules/decode-named-character-reference/index.js", import.meta.url).pathname);

export function workerEntityDecoder() {
  return {
    name: "kestrelon-worker-entity-decoder",
    enforce: "pre",
    resolveId(source) {
      return source === "decode-named-character-reference" ? kPlainBuild : null;
    },
  };
}
