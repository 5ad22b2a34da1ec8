import { describe, expect, it } from "vitest";

import commandsJson from "../../../commands.json";
import { generate, wrapperName, type CommandTable } from "../../tools/gen_commands.mjs";
import { FakeBridge } from "../test/fake_bridge";
import { createClient } from "./client";
import { createCommands } from "./commands";
import committedTypes from "./command_types.ts?raw";
import committedWrappers from "./commands.ts?raw";

const table: CommandTable = commandsJson;

// A value of each argument type, as the backend would accept it.
const kSamples: Record<string, unknown> = {
  text: "t",
  number: 2.5,
  flag: true,
  json: { a: 1 },
  "text map": { NAME: "value" },
  "text list": ["a", "b"],
  "byte list": [0, 255],
  "optional text": "o",
  "optional integer": 7,
  "optional count": 9,
  "optional flag": true,
  "optional json": { b: 2 },
  "record ChatSendArgs": {
    conversation_id: "c1",
    text: "hi",
    images: ["/a.png"],
    files: [],
    create_new: true,
    new_title: "T",
    new_conversation_id: "n1",
    model: "m",
  },
  "record McpServer": { id: "s", command: "run", args: [], env: [], enabled: true },
};

function harness() {
  const bridge = new FakeBridge(new Proxy({}, { get: () => async () => null }));
  const commands = createCommands(createClient(() => bridge)) as unknown as Record<
    string,
    (args?: unknown) => Promise<unknown>
  >;
  return { bridge, commands };
}

describe("command wrappers", () => {
  it("are the generated form of commands.json", () => {
    const generated = generate(table);
    expect(committedTypes).toBe(generated.types);
    expect(committedWrappers).toBe(generated.wrappers);
  });

  it("exist exactly once for every command", () => {
    const { commands } = harness();
    expect(Object.keys(commands).sort()).toEqual(table.commands.map((c) => wrapperName(c.name)).sort());
    expect(table.commands).toHaveLength(157);
  });

  it.each(table.commands.map((c) => [c.name, c] as const))("%s sends its name and exactly its keys", async (name, command) => {
    const { bridge, commands } = harness();
    const args = Object.fromEntries(command.args.map((arg) => [arg.key, kSamples[arg.type]]));
    expect(command.args.every((arg) => arg.type in kSamples)).toBe(true);
    await commands[wrapperName(name)]?.(command.args.length ? args : undefined);
    expect(bridge.calls).toEqual([{ name, args }]);
  });

  it.each([
    ["chatThreadsSearch", { q: "x" }, { q: "x", limit: 20, offset: 0 }],
    ["chatThreadsSearch", { q: "x", limit: 5, offset: undefined }, { q: "x", limit: 5, offset: 0 }],
    ["chatFeedbackUpsert", { threadId: "t", messageId: "m", feedbackType: "like" }, { threadId: "t", messageId: "m", feedbackType: "like", extraData: null }],
    ["chatEnvGet", undefined, { keys: null }],
    ["chatActionResult", { actionId: "a", threadId: "t", status: "completed" }, { actionId: "a", threadId: "t", status: "completed", error: null }],
    ["creditCharges", { pageSize: 20, startTime: "s", endTime: "e", page: undefined }, { pageSize: 20, startTime: "s", endTime: "e" }],
    ["agentShellLog", undefined, { maxLines: 200 }],
    ["agentShellLogEvents", {}, { maxLines: 400 }],
    ["chatWorkspaceFileDataUrl", { workspacePath: "w" }, { workspacePath: "w", bustCache: false }],
    ["subscriptionGet", undefined, { refresh: false }],
    ["settingsSetActive", { path: null }, { path: null }],
    ["chatSend", { args: { conversation_id: "c", text: "hi", model: undefined } }, { args: { conversation_id: "c", text: "hi", images: [] } }],
  ])("%s(%j) sends %j", async (wrapper, given, sent) => {
    const { bridge, commands } = harness();
    await commands[wrapper]?.(given);
    expect(bridge.calls).toEqual([{ name: expect.any(String), args: sent }]);
  });
});

describe("the generator", () => {
  it.each([
    ["an argument type it cannot map", { name: "x_y", kind: "sync", owner: 1, args: [{ key: "k", type: "tuple" }] }, /unknown argument type/],
    ["a record type it does not know", { name: "x_y", kind: "sync", owner: 1, args: [{ key: "k", type: "record Nope" }] }, /unknown record type/],
  ])("refuses %s", (_, extra, message) => {
    expect(() => generate({ commands: [...table.commands, extra] })).toThrow(message);
  });

  it("refuses a command listed twice and a table whose defaults name a vanished command", () => {
    const first = table.commands[0]!;
    expect(() => generate({ commands: [...table.commands, first] })).toThrow(/duplicate/);
    expect(() => generate({ commands: table.commands.filter((c) => c.name !== "chat_threads_search") })).toThrow(/unknown command/);
  });
});
