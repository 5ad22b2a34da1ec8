import type { WorkspaceFileRef } from "../backend/records";

// What the composer turns into one submission, and when there is anything to submit.

export interface Quote {
  id: string;
  text: string;
}

export interface Draft {
  input: string;
  images: readonly string[];
  files: readonly WorkspaceFileRef[];
  quotes: readonly Quote[];
}

export interface Submission {
  text: string;
  images: string[];
  files: WorkspaceFileRef[];
}

export function canSubmit(draft: Draft): boolean {
  return draft.input.trim() !== "" || draft.images.length > 0 || draft.files.length > 0 || draft.quotes.length > 0;
}

function quoteBlock(text: string): string {
  return text
    .split("\n")
    .map((line) => `> ${line}`)
    .join("\n");
}

// Quotes go first as Markdown block quotes, one blank line apart, then a blank line and
// the typed text, so the agent reads what is quoted as quoted.
export function composeText(input: string, quotes: readonly Quote[]): string {
  const typed = input.trim();
  if (quotes.length === 0) return typed;
  return `${quotes.map((quote) => quoteBlock(quote.text)).join("\n\n")}\n\n${typed}`;
}

export function submissionOf(draft: Draft): Submission | null {
  if (!canSubmit(draft)) return null;
  return { text: composeText(draft.input, draft.quotes), images: [...draft.images], files: [...draft.files] };
}

const kImageExtensions = new Set(["png", "jpg", "jpeg", "webp", "gif", "bmp", "heic", "heif"]);

// A picked path is sent as an image when its extension says so; everything else is
// uploaded into the agent's workspace.
export function isImagePath(path: string): boolean {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  if (dot < 0) return false;
  return kImageExtensions.has(name.slice(dot + 1).toLowerCase());
}

// The name a pasted file is stored under: its own, else one made from its media type.
export function pastedName(name: string, mediaType: string): string {
  if (name !== "") return name;
  const image = mediaType.startsWith("image/");
  const slash = mediaType.indexOf("/");
  const subtype = slash >= 0 ? mediaType.slice(slash + 1) : "";
  return `${image ? "pasted-image" : "pasted-file"}.${subtype || (image ? "png" : "bin")}`;
}

// Chip sizes in the attachment strip.
export function chipSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// What the "Commands" item of the "+" menu leaves in the field.
export function startCommand(input: string): string {
  return input.startsWith("/") ? input : "/";
}
