import type { JsonValue } from "../backend/records";
import { agentDisplayName } from "./agents";
import { trimTo } from "./format";

// How a tool call is labelled. Stored messages carry the service's keys, turns in flight
// the page's own; each field is read under its camelCase name first.

export type ToolGlyph = "terminal" | "document" | "pencil" | "code" | "folder" | "search" | "open" | "person" | "clock" | "plus" | "send" | "wrench";

export interface ToolCallView {
  id: string;
  name: string;
  input: JsonValue | undefined;
  output: JsonValue | undefined;
  status: string;
  // The page's own status key only: folding the list reads nothing else.
  groupStatus: string | undefined;
}

type Fields = Record<string, JsonValue | undefined>;

const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null && !Array.isArray(value);

function either(call: Fields, camel: string, snake: string): JsonValue | undefined {
  return call[camel] !== undefined ? call[camel] : call[snake];
}

export function readToolCall(raw: unknown, index: number): ToolCallView {
  const call: Fields = isObject(raw) ? raw : {};
  const id = either(call, "toolUseId", "tool_use_id");
  const name = either(call, "toolName", "tool_name");
  const status = either(call, "toolStatus", "tool_status");
  return {
    id: typeof id === "string" && id !== "" ? id : `tool-${index}`,
    name: typeof name === "string" ? name : "",
    input: either(call, "toolInput", "tool_input"),
    output: either(call, "toolOutput", "tool_output"),
    status: typeof status === "string" ? status : "pending",
    groupStatus: typeof call.toolStatus === "string" ? call.toolStatus : undefined,
  };
}

export interface ToolKind {
  label: string;
  detail: string;
  glyph: ToolGlyph;
  canOpen: boolean;
}

function field(value: JsonValue | undefined, key: string): string {
  if (!isObject(value)) return "";
  const found = value[key];
  return typeof found === "string" ? found : "";
}

function titleCase(name: string): string {
  if (name === "") return "tool";
  return name
    .split("_")
    .join(" ")
    .split(" ")
    .map((word) => (word === "" ? word : word[0]?.toUpperCase() + word.slice(1)))
    .join(" ");
}

function firstShortText(input: JsonValue | undefined): string {
  if (!isObject(input)) return "";
  for (const value of Object.values(input)) {
    if (typeof value === "string" && value !== "" && value.length < 200) return trimTo(value, 60);
  }
  return "";
}

function delegateDetail(call: ToolCallView): string {
  const own = field(call.output, "label");
  if (own) return own;
  const inner = isObject(call.output) ? call.output.output : undefined;
  return field(inner, "label") || field(call.input, "task") || field(call.input, "label");
}

export function toolKind(call: ToolCallView): ToolKind {
  const { name, input } = call;
  const kind = (label: string, detail: string, glyph: ToolGlyph, canOpen: boolean): ToolKind => ({ label, detail, glyph, canOpen });
  switch (name) {
    case "bash":
      return kind("Execute command", trimTo(field(input, "command"), 50), "terminal", true);
    case "read_file":
    case "file_read":
      return kind("Read file", field(input, "path"), "document", false);
    case "write_file":
    case "file_write":
      return kind("Write file", field(input, "path"), "pencil", true);
    case "edit_file":
      return kind("Edit file", field(input, "path"), "code", true);
    case "list_files":
      return kind("List files", field(input, "path"), "folder", false);
    case "grep":
      return kind("Grep", field(input, "pattern"), "search", false);
    case "glob":
      return kind("Glob", field(input, "pattern"), "search", false);
    case "web_search":
      return kind("Web search", trimTo(field(input, "query"), 50), "search", true);
    case "browser":
    case "web_fetch":
      return kind("Browser", trimTo(field(input, "url") || field(input, "path"), 50), "open", false);
    case "code_execute":
      return kind("Execute code", "", "code", true);
    case "sessions_spawn": {
      const agent = field(input, "agent_id") || field(input, "target_agent");
      return kind(`Delegate to ${agentDisplayName(agent, { knownOnly: true })}`, delegateDetail(call), "person", false);
    }
    case "tasks_status":
      return kind("Check task status", "", "clock", false);
    case "tasks_create":
      return kind("Create task", field(input, "label"), "plus", false);
    case "sessions_send":
      return kind("Send to session", trimTo(field(input, "session_key"), 30), "send", false);
    default:
      return kind(titleCase(name), firstShortText(input), "wrench", true);
  }
}

function shown(value: JsonValue | undefined): string {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : JSON.stringify(value, null, 2);
}

// The text behind an opened tool row.
export function toolOutputText(call: ToolCallView): string {
  const { output } = call;
  if (output === undefined || output === null) return "";
  const pick = (...keys: string[]) => {
    if (!isObject(output)) return shown(output);
    for (const key of keys) if (output[key] !== undefined) return shown(output[key]);
    return shown(output);
  };
  if (call.name === "bash") return pick("output", "stdout", "stderr");
  if (call.name === "code_execute") return pick("output");
  return shown(output);
}
