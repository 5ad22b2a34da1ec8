// Records the backend's commands take and answer, as the page reads them. Keys keep the
// style each record has on the wire (snake_case for most backend records, camelCase for
// the service replies that arrive that way). Answers no page relies on stay `unknown`
// in the command table.

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue };

// Every failed call to one of the service's HTTP APIs.
export type ChatHttpError =
  | { kind: "auth_required" }
  | { kind: "server"; status: number; detail: string }
  | { kind: "parse"; detail: string }
  | { kind: "network"; detail: string };

// Commands that run or manage the command-line tool and other local operations.
export type CliError =
  | { kind: "not_installed" }
  | { kind: "network"; detail: string }
  | { kind: "exit"; code: number; stderr: string }
  | { kind: "spawn"; detail: string }
  | { kind: "parse"; detail: string }
  | { kind: "unsupported_platform" };

export interface RefreshStatus {
  has_session: boolean;
  has_refresh_token: boolean;
  access_expires_at: number | null;
  seconds_until_access_expiry: number | null;
  had_session: boolean;
  last_expiry_reason: string | null;
  identity_paired: boolean;
}

export interface Identity {
  state: "paired" | "not_paired" | "expired" | "revoked";
  scope: string | null;
  capabilities: string[];
  expires_at: number | null;
}

export interface CliStatus {
  installed: boolean;
  version: string | null;
  platform: { os: string; arch: string; supported: boolean };
  health: "ok" | "missing" | "corrupt";
}

export interface CliPinCheck {
  satisfied: boolean;
  current: string | null;
  pinned: string;
  action: "ok" | "skipped" | "seeded" | "updated" | "reacquired" | "soft_fail";
}

export interface BinaryInfo {
  path: string;
  label: string;
  managed: boolean;
  exists: boolean;
  version: string | null;
  is_active: boolean;
}

export interface SettingsView {
  managed_path: string;
  active_path: string | null;
  binaries: BinaryInfo[];
}

// chrome_insets_get writes no `raw` (this platform has no native inset readings).
export interface ChromeInsets {
  left: number;
  top: number;
  fullscreen: boolean;
  raw?: JsonValue;
}

export interface AgentShellStatus {
  running: boolean;
  pid: number;
  blocked: null | { reason: "not_paired" | "missing_capability" };
  capabilities: string[];
  launched_with: null | { foreground: boolean; yolo: boolean };
  enabled_mcp_servers: number;
}

export interface LogEvent {
  kind: "operation" | "denied" | "link" | "other";
  op: "exec" | "upload" | "download" | "mcp" | "none";
  summary: string;
  body: string[];
  ts: string | null;
}

export interface ExecPolicyView {
  mode: "allowlist" | "default_deny";
  allow: string[];
  deny: string[];
  builtin_deny: string[];
}

export interface FilePolicyView {
  read_allow: string[];
  write_allow: string[];
  transfer_dir: string;
  protected_fragments: string[];
  protected_basenames: string[];
}

export interface McpServer {
  id: string;
  command: string;
  args: string[];
  env: string[];
  enabled: boolean;
}

// A server as mcp_servers_get answers it: an empty `args` or `env` is left out of the
// record, not written as [].
export interface McpServerRecord {
  id: string;
  command: string;
  args?: string[];
  env?: string[];
  enabled: boolean;
}

export interface McpServersView {
  servers: McpServerRecord[];
}

export interface McpServerStatus {
  id: string;
  // As the bridge reports each server; "unknown" when it names no state.
  status: "ready" | "failed" | "exited" | "not_started" | "unknown";
  tools: number;
  // Empty when there is none.
  error: string | null;
}

export interface DiscoveredMcpServer {
  id: string;
  command: string;
  args: string[];
  env: string[];
  client: string;
}

export interface SyncFolderView {
  id: string;
  path: string;
  enabled: boolean;
  running: boolean;
  total: number;
  synced: number;
  errored: number;
  errors: { rel_path: string; error: string }[];
}

export interface UpdateCheck {
  update_available: boolean;
  raw: string;
}

export interface AppUpdateCheck {
  update_available: boolean;
  current: string;
  latest: string;
  can_auto_upgrade: boolean;
  installChannel: "cask" | "formula";
  notes?: string;
}

export interface BrowserStatus {
  running: boolean;
  port: number;
  chrome_path: string | null;
}

export interface ClipboardWriteResult {
  ok: boolean;
  bytes: number;
  backend: string;
}

export interface WorkspaceFileRef {
  name: string;
  workspace_path: string;
  mime_type: string;
  size: number;
}

// The chat turn's record keeps snake_case keys; `images` is sent as an empty list when
// the caller gives none.
export interface ChatSendArgs {
  conversation_id: string;
  text: string;
  images?: string[] | undefined;
  files?: WorkspaceFileRef[] | undefined;
  create_new?: boolean | undefined;
  new_title?: string | undefined;
  new_conversation_id?: string | undefined;
  model?: string | undefined;
}

export interface ChatSendResult {
  conversation_id: string;
  message_id: string;
}

export interface ChatStopResult {
  success: boolean;
  message: string;
  killed_local: boolean;
}

export interface Conversation {
  id: string;
  title: string;
  created_at: number;
  last_activity_at: number;
  is_pinned: boolean;
  // null for a thread that is not pinned; `metadata` is left out when there is none.
  pinned_at: number | null;
  metadata?: JsonObject;
}

export interface SearchMatch {
  message_id: string;
  snippet: string;
  role: string;
}

export interface SearchThreadResult {
  thread_id: string;
  title: string;
  updated_at: number;
  created_at: number;
  metadata?: JsonObject | null;
  is_pinned: boolean;
  pinned_at?: number | null;
  snippet: string | null;
  snippet_role?: string | null;
  message_id?: string | null;
  match_count: number;
  matches: SearchMatch[];
}

export interface SearchResponse {
  results: SearchThreadResult[];
  has_more: boolean;
}

export interface ReferralStatus {
  userId: string;
  myReferralCode: string | null;
  invitedBy: string | null;
  hasBoundInviter: boolean;
  canBind: boolean;
}

export interface ToggleConfig {
  enabled: boolean;
}

export interface VezazarudStatus {
  arm64: boolean;
  ramGb: number;
  macosVersion: string;
  sipEnabled: boolean;
  installed: boolean;
  enrolled: boolean;
  daemonRunning: boolean;
  version: string | null;
  statusText: string | null;
  localModels: number | null;
  eligible: boolean;
  blockers: ("arm64" | "ram" | "sip")[];
}

export interface VezazarudActionResult {
  ok: boolean;
  output: string;
  status: VezazarudStatus;
}
