// Which paths in agent text name media files in the agent's workspace.

export type MediaKind = "image" | "video" | "audio" | "other";

const kKinds: Record<string, MediaKind> = {};
for (const ext of ["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif", "ico"]) kKinds[ext] = "image";
for (const ext of ["mp4", "webm", "mov", "avi", "mkv"]) kKinds[ext] = "video";
for (const ext of ["mp3", "wav", "ogg", "flac", "aac", "m4a"]) kKinds[ext] = "audio";

export function mediaKind(path: string): MediaKind {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return "other";
  return kKinds[path.slice(dot + 1).toLowerCase()] ?? "other";
}

const kNotWorkspace = /^(https?:|data:|mailto:|#)/i;

export function isWorkspaceMediaPath(value: string | null | undefined): value is string {
  if (!value || kNotWorkspace.test(value)) return false;
  return mediaKind(value) !== "other";
}

// ./out/a.png, /out/a.png and out/a.png name the same file.
export function normaliseMediaPath(path: string): string {
  return path.replace(/^\.\//, "").replace(/^\/+/, "");
}

export function fileName(path: string): string {
  const parts = path.split("/").filter((part) => part !== "");
  return parts[parts.length - 1] ?? path;
}
