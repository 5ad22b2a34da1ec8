import { describe, expect, it, vi } from "vitest";

import { BackendError } from "../backend/client";
import type { WorkspaceFileRef } from "../backend/records";
import { deferred } from "../test/mock_backend";
import { attachPasted, attachPicked, kMaxPastedBytes, type AppendAttached, type AttachDeps, type Attached, type PastedFile } from "./attach";

const ref = (path: string): WorkspaceFileRef => ({ name: path, workspace_path: `web/${path}`, mime_type: "", size: 1 });

function deps(over: Partial<AttachDeps> = {}) {
  const failed: (string | null)[] = [];
  const all: AttachDeps = {
    pickFiles: async () => [],
    upload: vi.fn(async (path: string) => {
      if (path.includes("bad")) throw new BackendError("chat_upload_file", { kind: "server", status: 400, detail: "read file failed: nope" });
      return ref(path);
    }),
    savePasted: vi.fn(async (name: string) => `/paste/${name}`),
    failed: (description) => failed.push(description),
    ...over,
  };
  return { all, failed };
}

// What one action appended to the draft, in all.
async function appended(run: (append: AppendAttached) => Promise<void>): Promise<Attached> {
  const got: Attached = { images: [], files: [] };
  await run((batch) => {
    got.images.push(...batch.images);
    got.files.push(...batch.files);
  });
  return got;
}

const pasted = (name: string, type: string, size = 3): PastedFile => ({
  name,
  type,
  size,
  arrayBuffer: async () => new Uint8Array([1, 2, 3]).buffer,
});

describe("attaching picked files", () => {
  it("keeps images by path and uploads the rest in order, going on past a failure", async () => {
    const { all, failed } = deps({ pickFiles: async () => ["/a/photo.HEIC", "/a/bad.pdf", "/a/notes", "/a/b.png"] });
    const got = await appended((append) => attachPicked(all, append));
    expect(got.images).toEqual(["/a/photo.HEIC", "/a/b.png"]);
    expect(got.files).toEqual([ref("/a/notes")]);
    expect(vi.mocked(all.upload).mock.calls.map((c) => c[0])).toEqual(["/a/bad.pdf", "/a/notes"]);
    expect(failed).toEqual(["read file failed: nope"]);
  });

  it("adds the images at once, before any upload is done, and keeps them when an upload fails", async () => {
    const upload = deferred<WorkspaceFileRef>();
    const { all } = deps({ pickFiles: async () => ["/a/large.pdf", "/a/photo.png"], upload: () => upload.promise });
    const batches: Attached[] = [];
    const done = attachPicked(all, (batch) => batches.push(batch));
    await vi.waitFor(() => expect(batches).toEqual([{ images: ["/a/photo.png"], files: [] }]));
    upload.reject(new BackendError("chat_upload_file", "too large"));
    await done;
    expect(batches).toEqual([
      { images: ["/a/photo.png"], files: [] },
      { images: [], files: [] },
    ]);
  });

  it("a pasted image joins before the pasted files' uploads end", async () => {
    const upload = deferred<WorkspaceFileRef>();
    const { all } = deps({ upload: () => upload.promise });
    const batches: Attached[] = [];
    const done = attachPasted([pasted("doc.pdf", "application/pdf"), pasted("", "image/png")], all, (batch) => batches.push(batch));
    await vi.waitFor(() => expect(batches).toEqual([{ images: ["/paste/pasted-image.png"], files: [] }]));
    upload.resolve(ref("/paste/doc.pdf"));
    await done;
    expect(batches[1]).toEqual({ images: [], files: [ref("/paste/doc.pdf")] });
  });

  it("a cancelled dialog uploads nothing", async () => {
    const { all } = deps();
    expect(await appended((append) => attachPicked(all, append))).toEqual({ images: [], files: [] });
    expect(all.upload).not.toHaveBeenCalled();
  });

  it("a command not built yet is reported, not taken for success", async () => {
    const { all, failed } = deps({ upload: async () => Promise.reject(new BackendError("chat_upload_file", "chat_upload_file is not built yet")) });
    all.pickFiles = async () => ["/a/x.pdf"];
    expect((await appended((append) => attachPicked(all, append))).files).toEqual([]);
    expect(failed).toEqual(["chat_upload_file is not built yet"]);
  });
});

describe("pasting files", () => {
  it("stores each item, adds images, then uploads the others", async () => {
    const { all } = deps();
    const got = await appended((append) => attachPasted([pasted("", "image/png"), pasted("doc.txt", "text/plain")], all, append));
    expect(vi.mocked(all.savePasted).mock.calls).toEqual([
      ["pasted-image.png", [1, 2, 3]],
      ["doc.txt", [1, 2, 3]],
    ]);
    expect(got.images).toEqual(["/paste/pasted-image.png"]);
    expect(got.files).toEqual([ref("/paste/doc.txt")]);
  });

  it("refuses an oversized paste without reading it, and keeps the rest", async () => {
    const { all, failed } = deps();
    const huge = pasted("big.bin", "application/octet-stream", kMaxPastedBytes + 1);
    huge.arrayBuffer = vi.fn();
    const got = await appended((append) => attachPasted([huge, pasted("", "image/gif")], all, append));
    expect(huge.arrayBuffer).not.toHaveBeenCalled();
    expect(failed).toHaveLength(1);
    expect(failed[0]).toContain("big.bin");
    expect(got.images).toEqual(["/paste/pasted-image.gif"]);
  });

  it("a failed save drops only that item", async () => {
    const { all, failed } = deps({
      savePasted: async (name) => {
        if (name === "a.png") throw new BackendError("chat_save_pasted_file", "disk full");
        return `/paste/${name}`;
      },
    });
    const got = await appended((append) => attachPasted([pasted("a.png", "image/png"), pasted("b.png", "image/png")], all, append));
    expect(got.images).toEqual(["/paste/b.png"]);
    expect(failed).toEqual(["disk full"]);
  });
});
