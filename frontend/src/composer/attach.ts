import { formatChatTurnError } from "../backend/errors";
import type { WorkspaceFileRef } from "../backend/records";
import { chipSize, isImagePath, pastedName } from "./compose";

// Adding files to the draft: from the native dialog or from a paste. Local files reach
// the agent only through the backend: images by path, other files uploaded first.

export interface AttachDeps {
  pickFiles(): Promise<string[]>;
  upload(path: string): Promise<WorkspaceFileRef>;
  savePasted(name: string, bytes: number[]): Promise<string>;
  // One failed file; the description is the error's text, or null when it has none.
  failed(description: string | null): void;
}

export interface Attached {
  images: string[];
  files: WorkspaceFileRef[];
}

// A pasted file travels to the backend as a list of byte values, which costs several
// times its size in the bridge; a paste beyond this is refused rather than stalling
// the page.
export const kMaxPastedBytes = 16 * 1024 * 1024;

// One after the other, in order; a failure drops only its own file.
export async function uploadAll(paths: readonly string[], deps: AttachDeps): Promise<WorkspaceFileRef[]> {
  const files: WorkspaceFileRef[] = [];
  for (const path of paths) {
    try {
      files.push(await deps.upload(path));
    } catch (error) {
      deps.failed(formatChatTurnError(error));
    }
  }
  return files;
}

// Told twice per action: the images at once, the uploaded files once the last upload is
// done, so an image never waits for (or goes down with) a large file's upload.
export type AppendAttached = (got: Attached) => void;

export async function attachPicked(deps: AttachDeps, append: AppendAttached): Promise<void> {
  const paths = await deps.pickFiles();
  append({ images: paths.filter(isImagePath), files: [] });
  const files = await uploadAll(
    paths.filter((path) => !isImagePath(path)),
    deps,
  );
  append({ images: [], files });
}

export interface PastedFile {
  name: string;
  type: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

// The file items of a paste, or null when it holds none and the field should paste text.
export function pastedFiles(data: Pick<DataTransfer, "items"> | null): PastedFile[] | null {
  if (!data) return null;
  const items = Array.from(data.items).filter((item) => item.kind === "file");
  if (items.length === 0) return null;
  return items.map((item) => item.getAsFile()).filter((file): file is File => file !== null);
}

export async function attachPasted(items: readonly PastedFile[], deps: AttachDeps, append: AppendAttached): Promise<void> {
  const images: string[] = [];
  const others: string[] = [];
  for (const item of items) {
    const name = pastedName(item.name, item.type);
    if (item.size > kMaxPastedBytes) {
      deps.failed(`${name} (${chipSize(item.size)})`);
      continue;
    }
    try {
      const bytes = Array.from(new Uint8Array(await item.arrayBuffer()));
      const path = await deps.savePasted(name, bytes);
      (item.type.startsWith("image/") ? images : others).push(path);
    } catch (error) {
      deps.failed(formatChatTurnError(error));
    }
  }
  append({ images, files: [] });
  append({ images: [], files: await uploadAll(others, deps) });
}
