import { MediaCache } from "./media_cache";

describe("MediaCache", () => {
  it("stays within its byte bound, dropping the least recently used first", () => {
    const cache = new MediaCache(10);
    cache.set("a", "aaaa");
    cache.set("b", "bbbb");
    expect(cache.get("a")).toBe("aaaa"); // a is now newer than b
    cache.set("c", "cccc");
    expect([cache.get("a"), cache.get("b"), cache.get("c")]).toEqual(["aaaa", undefined, "cccc"]);
    expect(cache.bytes).toBe(8);
  });

  it("does not keep an entry larger than the bound, and frees what it replaces or deletes", () => {
    const cache = new MediaCache(10);
    cache.set("a", "aaaa");
    cache.set("a", "a".repeat(11));
    expect(cache.get("a")).toBeUndefined();
    expect(cache.bytes).toBe(0);
    cache.set("b", "bbbbbb");
    cache.set("b", "bb");
    cache.delete("missing");
    expect(cache.bytes).toBe(2);
    cache.delete("b");
    expect(cache.bytes).toBe(0);
  });
});
