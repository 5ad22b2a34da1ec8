// The glyph of an attached file, from its name and media type.

export type FileKind = "image" | "pdf" | "spreadsheet" | "archive" | "audio" | "video" | "code" | "text" | "other";

const kRows: readonly [FileKind, readonly string[], (type: string) => boolean][] = [
  ["image", ["png", "jpg", "jpeg", "webp", "gif", "svg", "bmp"], (t) => t.startsWith("image/")],
  ["pdf", ["pdf"], (t) => t.includes("pdf")],
  ["spreadsheet", ["xls", "xlsx", "csv", "tsv"], (t) => t.includes("spreadsheet")],
  ["archive", ["zip", "tar", "gz", "rar", "7z"], (t) => t.includes("zip") || t.includes("compressed")],
  ["audio", ["mp3", "wav", "flac", "m4a", "aac", "ogg"], (t) => t.startsWith("audio/")],
  ["video", ["mp4", "mov", "avi", "mkv", "webm"], (t) => t.startsWith("video/")],
  ["code", ["js", "ts", "tsx", "jsx", "go", "rs", "py", "rb", "java", "c", "cpp", "sh", "json", "yaml", "yml", "toml"], () => false],
  ["text", ["md", "txt", "rtf"], () => false],
];

export function fileKind(name: string, mediaType: string | undefined): FileKind {
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  const type = mediaType ?? "";
  for (const [kind, extensions, matches] of kRows) if (extensions.includes(ext) || matches(type)) return kind;
  return "other";
}

