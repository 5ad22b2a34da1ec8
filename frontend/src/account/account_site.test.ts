import { describe, expect, it, vi } from "vitest";

import { isSiteUrl, openSitePage } from "./account_site";

describe("opening pages of the service's site", () => {
  it.each([
    ["https://kestrelonhub.app/account", true],
    ["http://127.0.0.1:8123/account", true],
    ["http://localhost:8123/account", true],
    ["http://kestrelonhub.app/account", false],
    ["http://127.0.0.1.evil.example/account", false],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["not a url", false],
  ])("%s is opened: %s", async (url, opened) => {
    expect(isSiteUrl(url)).toBe(opened);
    const openUrl = vi.fn(async () => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    openSitePage(url, openUrl);
    expect(openUrl).toHaveBeenCalledTimes(opened ? 1 : 0);
    warn.mockRestore();
  });
});
