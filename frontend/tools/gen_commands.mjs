// Writes src/backend/command_types.ts and commands.ts from ../commands.json: each
// command's argument and answer types, and one typed wrapper per backend command, taking
// exactly the argument keys the backend declares. Run it after commands.json changes:
// `node tools/gen_commands.mjs`. A test fails while a committed file differs from what
// this script writes.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// How each argument type of the table reads in TypeScript, and whether the key may be
// left out.
const kArgTypes = {
  text: { ts: "string", optional: false },
  number: { ts: "number", optional: false },
  flag: { ts: "boolean", optional: false },
  json: { ts: "JsonObject", optional: false },
  "text map": { ts: "Record<string, string>", optional: false },
  "text list": { ts: "string[]", optional: false },
  "byte list": { ts: "number[]", optional: false },
  "optional text": { ts: "string | null", optional: true },
  "optional integer": { ts: "number", optional: true },
  "optional count": { ts: "number", optional: true },
  "optional flag": { ts: "boolean", optional: true },
  "optional json": { ts: "JsonObject | null", optional: true },
};

// What the page sends for a key the caller leaves out, where the page fixes a value.
const kDefaults = {
  agent_shell_log: { maxLines: 200 },
  agent_shell_log_events: { maxLines: 400 },
  chat_action_result: { error: null },
  chat_env_get: { keys: null },
  chat_feedback_upsert: { extraData: null },
  chat_threads_search: { limit: 20, offset: 0 },
  chat_workspace_file_data_url: { bustCache: false },
  subscription_get: { refresh: false },
};

// Answers whose shape a page reads; the rest stay `unknown`.
const kResults = {
  agent_shell_log: "string",
  agent_shell_log_events: "LogEvent[]",
  agent_shell_status: "AgentShellStatus",
  app_update_check: "AppUpdateCheck",
  browser_start: "BrowserStatus",
  browser_status: "BrowserStatus",
  browser_stop: "BrowserStatus",
  chat_advisor_set_config: "ToggleConfig",
  chat_download_workspace_file: "string",
  chat_generate_preview_token: "string",
  chat_hooks_get_config: "ToggleConfig",
  chat_hooks_set_config: "ToggleConfig",
  chat_pick_files: "string[]",
  chat_refresh_status: "RefreshStatus",
  chat_save_pasted_file: "string",
  chat_send: "ChatSendResult",
  chat_stop: "ChatStopResult",
  chat_threads_list: "Conversation[]",
  chat_threads_search: "SearchResponse",
  chat_upload_file: "WorkspaceFileRef",
  chat_workspace_file_data_url: "string",
  chrome_insets_get: "ChromeInsets",
  cli_ensure_pinned: "CliPinCheck",
  cli_status: "CliStatus",
  cli_update_check: "UpdateCheck",
  clipboard_read: "string",
  clipboard_write: "ClipboardWriteResult",
  exec_policy_get: "ExecPolicyView",
  file_policy_get: "FilePolicyView",
  identity_get: "Identity",
  identity_sso_begin: "string",
  image_data_url: "string",
  install_log_reveal: "string",
  mcp_discover: "DiscoveredMcpServer[]",
  mcp_servers_get: "McpServersView",
  mcp_servers_status: "McpServerStatus[]",
  onboarding_get: "boolean",
  referral_status: "ReferralStatus",
  settings_add_binary: "SettingsView",
  settings_get: "SettingsView",
  settings_pick_binary: "string | null",
  settings_remove_binary: "SettingsView",
  settings_set_active: "SettingsView",
  sync_add_folder: "SyncFolderView",
  sync_list: "SyncFolderView[]",
  sync_pick_folder: "string | null",
  vezazarud_download_model: "VezazarudActionResult",
  vezazarud_install: "VezazarudActionResult",
  vezazarud_install_log_tail: "string",
  vezazarud_start: "VezazarudActionResult",
  vezazarud_status: "VezazarudStatus",
  vezazarud_stop: "VezazarudActionResult",
};

const kRecordTypes = new Set(["ChatSendArgs", "McpServer"]);

export function wrapperName(command) {
  return command.replace(/_([a-z0-9])/g, (_, next) => next.toUpperCase());
}

function argType(command, arg) {
  const record = /^record (\w+)$/.exec(arg.type);
  if (record) {
    if (!kRecordTypes.has(record[1])) throw new Error(`${command}: unknown record type ${record[1]}`);
    return { ts: record[1], optional: false };
  }
  const known = kArgTypes[arg.type];
  if (!known) throw new Error(`${command}.${arg.key}: unknown argument type "${arg.type}"`);
  return known;
}

function argsInterface(command) {
  if (command.args.length === 0) return "Record<string, never>";
  const fields = command.args.map((arg) => {
    const { ts, optional } = argType(command.name, arg);
    return optional ? `${arg.key}?: ${ts} | undefined` : `${arg.key}: ${ts}`;
  });
  return `{ ${fields.join("; ")} }`;
}

function wrapper(command) {
  const name = command.name;
  const fn = wrapperName(name);
  const allOptional = command.args.every((arg) => argType(name, arg).optional);
  const defaults = kDefaults[name];
  for (const key of Object.keys(defaults ?? {})) {
    if (!command.args.some((arg) => arg.key === key)) throw new Error(`${name}: default for unknown key ${key}`);
  }
  if (command.args.length === 0) return `    ${fn}: () => client.invoke("${name}", {}),`;
  const param = `args: CommandArgs["${name}"]${allOptional ? " = {}" : ""}`;
  let sent = defaults ? `prepare(args, ${JSON.stringify(defaults).replace(/"(\w+)":/g, "$1: ").replace(/,/g, ", ")})` : "prepare(args)";
  if (name === "chat_send") sent = "{ args: prepare({ ...args.args, images: args.args.images ?? [] }) }";
  return `    ${fn}: (${param}) => client.invoke("${name}", ${sent}),`;
}

export function generate(table) {
  const commands = [...table.commands].sort((a, b) => a.name.localeCompare(b.name));
  const names = new Set();
  for (const command of commands) {
    if (names.has(command.name)) throw new Error(`duplicate command ${command.name}`);
    names.add(command.name);
  }
  for (const name of [...Object.keys(kDefaults), ...Object.keys(kResults)]) {
    if (!names.has(name)) throw new Error(`table entry for unknown command ${name}`);
  }
  const resultTypes = [...new Set(Object.values(kResults).flatMap((type) => type.match(/[A-Z]\w+/g) ?? []))].filter(
    (type) => type !== "Record",
  );
  const imported = [...new Set([...resultTypes, ...kRecordTypes, "JsonObject"])].sort();
  const header = "// Generated by tools/gen_commands.mjs from commands.json; change those, not this file.";
  const types = [
    header,
    "",
    `import type { ${imported.join(", ")} } from "./records";`,
    "",
    "// Arguments of each command, keyed as the backend reads them.",
    "export interface CommandArgs {",
    ...commands.map((command) => `  ${command.name}: ${argsInterface(command)};`),
    "}",
    "",
    "// Answers of each command.",
    "export interface CommandResults {",
    ...commands.map((command) => `  ${command.name}: ${kResults[command.name] ?? "unknown"};`),
    "}",
    "",
    "export type CommandName = keyof CommandArgs;",
    "",
    "export interface CommandInvoker {",
    "  invoke<K extends CommandName>(name: K, args: CommandArgs[K]): Promise<CommandResults[K]>;",
    "}",
    "",
  ];
  const wrappers = [
    header,
    "",
    'import { backend } from "./client";',
    'import { prepare } from "./arguments";',
    'import type { CommandArgs, CommandInvoker } from "./command_types";',
    "",
    'export type { CommandArgs, CommandInvoker, CommandName, CommandResults } from "./command_types";',
    "",
    "// One wrapper per command. Keys left undefined are not sent; keys the page fixes a",
    "// value for are sent with it.",
    "export function createCommands(client: CommandInvoker) {",
    "  return {",
    ...commands.map(wrapper),
    "  };",
    "}",
    "",
    "export type BackendCommands = ReturnType<typeof createCommands>;",
    "",
    "export const commands: BackendCommands = createCommands(backend);",
    "",
  ];
  return { types: types.join("\n"), wrappers: wrappers.join("\n") };
}

const kHere = dirname(fileURLToPath(import.meta.url));
export const kCommandsJson = join(kHere, "..", "..", "commands.json");
export const kTypesOutput = join(kHere, "..", "src", "backend", "command_types.ts");
export const kWrappersOutput = join(kHere, "..", "src", "backend", "commands.ts");

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const { types, wrappers } = generate(JSON.parse(readFileSync(kCommandsJson, "utf8")));
  writeFileSync(kTypesOutput, types);
  writeFileSync(kWrappersOutput, wrappers);
}
