import { isWorkspaceMediaPath, mediaKind, normaliseMediaPath } from "./media_path";
import { previewIdOf, resolveLink, routeLink, type LinkRoute } from "./link_route";

const host = "https://preview.test";

describe("routeLink", () => {
  it.each<[string, LinkRoute]>([
    ["https://example.com/a", { kind: "viewer", url: "https://example.com/a" }],
    ["HTTP://example.com", { kind: "viewer", url: "HTTP://example.com" }],
    ["/preview/abc123/index.html", { kind: "preview", previewId: "abc123", url: `${host}/preview/abc123/index.html` }],
    ["https://other.test/PREVIEW/x9?y=1", { kind: "preview", previewId: "x9", url: "https://other.test/PREVIEW/x9?y=1" }],
    ["mailto:a@b.c", { kind: "system", url: "mailto:a@b.c" }],
    ["tel:+123", { kind: "system", url: "tel:+123" }],
    ["#", { kind: "page" }],
    ["", { kind: "none", cancelDefault: true }],
    ["docs/readme.md", { kind: "none", cancelDefault: true }],
    ["javascript:alert(1)", { kind: "none", cancelDefault: true }],
    ["file:///etc/passwd", { kind: "none", cancelDefault: true }],
    ["#user-content-fn-1", { kind: "anchor", id: "user-content-fn-1" }],
  ])("%j → %j", (target, route) => {
    expect(routeLink(target, host)).toEqual(route);
  });

  it("resolves the links the right-click menu offers the same way", () => {
    expect(resolveLink("/preview/a", host)).toBe(`${host}/preview/a`);
    expect(resolveLink("https://x.test", host)).toBe("https://x.test");
    expect(resolveLink("preview/a", host)).toBeNull();
    expect(previewIdOf("/preview/")).toBeNull();
  });
});

describe("workspace media paths", () => {
  it.each<[string, boolean, string]>([
    ["./out/chart.PNG", true, "out/chart.PNG"],
    ["//out/clip.mp4", true, "out/clip.mp4"],
    ["song.m4a", true, "song.m4a"],
    ["https://x/a.png", false, ""],
    ["data:image/png;base64,AA.png", false, ""],
    ["#a.png", false, ""],
    ["notes.txt", false, ""],
    ["archive", false, ""],
  ])("%s", (path, media, normalised) => {
    expect(isWorkspaceMediaPath(path)).toBe(media);
    if (media) expect(normaliseMediaPath(path)).toBe(normalised);
  });

  it("tells the media kind by the last extension", () => {
    expect(["a.tar.gif", "b.webm", "c.flac", "d.gif.txt"].map(mediaKind)).toEqual(["image", "video", "audio", "other"]);
  });
});
