import type { McpServer, McpServerRecord, McpServerStatus } from "../backend/records";

export interface McpForm {
  id: string;
  command: string;
  args: string;
  env: string;
}

export const kEmptyMcpForm: McpForm = { id: "", command: "", args: "", env: "" };

// A field's pieces: split at every comma and line break, trimmed, empty ones dropped.
// So an argument cannot hold a comma.
export function splitPieces(text: string): string[] {
  return text
    .split(/[,\n\r]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece.length > 0);
}

export function canAdd(form: McpForm): boolean {
  return form.id.trim().length > 0 && form.command.trim().length > 0;
}

// The server the form describes. Neither the NAME=value form nor the id's uniqueness is
// checked here: the backend replaces an entry with the same id in place.
export function serverOf(form: McpForm): McpServer {
  return {
    id: form.id.trim(),
    command: form.command.trim(),
    args: splitPieces(form.args),
    env: splitPieces(form.env),
    enabled: true,
  };
}

// The backend leaves an empty list out of a server's record: absent reads as none.
export function serverFromRecord(record: McpServerRecord): McpServer {
  return { ...record, args: record.args ?? [], env: record.env ?? [] };
}

// Environment values are often keys and tokens: the pane shows only their names.
export function maskEnv(entry: string): string {
  const equals = entry.indexOf("=");
  return equals < 0 ? "••••" : `${entry.slice(0, equals)}=••••`;
}

export type DotTone = "off" | "ready" | "failed" | "exited" | "unknown";

export function statusOf(server: McpServer, statuses: readonly McpServerStatus[] | null): McpServerStatus | undefined {
  return statuses?.find((status) => status.id === server.id);
}

export function dotTone(server: McpServer, status: McpServerStatus | undefined): DotTone {
  if (!server.enabled) return "off";
  if (status?.status === "ready") return "ready";
  if (status?.status === "failed") return "failed";
  // The bridge started it and it has ended; the next reload starts it again.
  if (status?.status === "exited") return "exited";
  return "unknown";
}

// What the dot says when pointed at: the error when there is one (the bridge sends an
// empty text for none), else the state.
export function dotHint(status: McpServerStatus | undefined): string {
  return status?.error || status?.status || "";
}
