import type { McpServer } from "../backend/records";
import { canAdd, dotTone, maskEnv, serverOf, statusOf } from "./mcp_form";

const server = (id: string, enabled = true): McpServer => ({ id, command: "npx", args: [], env: [], enabled });

describe("the tool-server form", () => {
  it("splits arguments and environment at commas and line breaks, dropping empty pieces", () => {
    expect(serverOf({ id: " figma ", command: " npx ", args: "--port, 3000\n-v", env: "LOG_LEVEL=debug, , MODE=fast" })).toEqual({
      id: "figma",
      command: "npx",
      args: ["--port", "3000", "-v"],
      env: ["LOG_LEVEL=debug", "MODE=fast"],
      enabled: true,
    });
  });

  it.each([
    [{ id: "a", command: "b" }, true],
    [{ id: "  ", command: "b" }, false],
    [{ id: "a", command: "\t" }, false],
  ])("allows adding %j: %s", (fields, allowed) => {
    expect(canAdd({ args: "", env: "", ...fields })).toBe(allowed);
  });

  it.each([
    ["API_KEY=sk-123=x", "API_KEY=••••"],
    ["TOKEN", "••••"],
  ])("masks %s as %s", (entry, masked) => {
    expect(maskEnv(entry)).toBe(masked);
  });
});

describe("a server's dot", () => {
  const statuses = [
    { id: "a", status: "ready" as const, tools: 3, error: null },
    { id: "b", status: "failed" as const, tools: 0, error: "exit 1" },
    { id: "a", status: "failed" as const, tools: 0, error: "later duplicate" },
  ];
  it.each([
    [server("a"), "ready"],
    [server("b"), "failed"],
    [server("c"), "unknown"],
    [server("a", false), "off"],
  ] as const)("%j is %s", (s, tone) => {
    expect(dotTone(s, statusOf(s, statuses))).toBe(tone);
  });

  it("is unknown for every enabled server while no status is known", () => {
    expect(dotTone(server("a"), statusOf(server("a"), null))).toBe("unknown");
  });
});
