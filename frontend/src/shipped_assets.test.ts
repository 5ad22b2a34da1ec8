import { describe, expect, it } from "vitest";

import { stalePreviews } from "../tools/gen_image_scenes.mjs";
import { missingAssets } from "../tools/named_assets.mjs";
import { codeLengths, encodeWebpLossless } from "../tools/webp_lossless.mjs";
import { kScenePreviewPaths } from "./composer/image_scenes";

const folder = (relative: string) => new URL(relative, import.meta.url).pathname;
const kFrontEnd = folder("..");
const kFixture = folder("../tools/fixtures/named_assets");

describe("assets the front end names by path", () => {
  it("are all shipped in public/, which the build copies as it is", () => {
    expect(missingAssets(kFrontEnd, kScenePreviewPaths, "public")).toEqual([]);
  });

  it("the check finds paths in the page and the sources, leaves tests out, and needs a list for built paths", () => {
    expect(missingAssets(kFixture, ["/pics/one.webp", "/pics/two.webp"], "public")).toEqual([
      "/gone.ico is named by the front end but missing from public",
      "/img/logo.png is named by the front end but missing from public",
      "/pics/two.webp is named by the front end but missing from public",
    ]);
    expect(missingAssets(kFixture, [], "public")).toContain("src/page.ts builds /pics/${id}.webp at run time, but no list of the paths it makes was given");
  });

  it("scene previews are what the generator draws, one scene of each kind", () => {
    expect(stalePreviews(["style-ghibli", "portrait-hanfu", "showcase-passport"])).toEqual([]);
  });
});

describe("the WebP writer", () => {
  // Fibonacci counts make the deepest Huffman tree; the format allows 15 bits (7 for the
  // code of code lengths), and a decoder refuses a code that is not complete.
  const fibonacci = Array.from({ length: 30 }, (_, i) => Math.round(((1 + Math.sqrt(5)) / 2) ** i));
  it.each([
    [fibonacci, 15],
    [fibonacci.slice(0, 19), 7],
    [[0, 5, 0, 9], 15],
  ])("keeps codes within the limit and complete: %j at most %d bits", (counts, limit) => {
    const lengths = codeLengths(counts, limit);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(limit);
    expect(lengths.map((length, i) => (counts[i]! > 0) === (length > 0))).not.toContain(false);
    expect(lengths.reduce((sum, length) => sum + (length > 0 ? 2 ** -length : 0), 0)).toBe(1);
  });

  it("writes a RIFF WebP lossless file of the image's size", () => {
    const file = encodeWebpLossless(3, 2, new Uint8Array(3 * 2 * 4).fill(200));
    const view = new DataView(file.buffer);
    expect(new TextDecoder().decode(file.slice(0, 4))).toBe("RIFF");
    expect(view.getUint32(4, true)).toBe(file.length - 8);
    expect(new TextDecoder().decode(file.slice(8, 16))).toBe("WEBPVP8L");
    expect(file[20]).toBe(0x2f);
    const size = view.getUint32(21, true);
    expect([(size & 0x3fff) + 1, ((size >>> 14) & 0x3fff) + 1]).toEqual([3, 2]);
    expect(() => encodeWebpLossless(3, 2, new Uint8Array(5))).toThrow(/cannot encode a 3x2 image/);
  });
});
