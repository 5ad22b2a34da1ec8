import { describe, expect, it } from "vitest";

import { BackendError } from "./client";
import {
  classifyReferralBindError,
  formatChatTurnError,
  formatCliError,
  formatEnvRequestError,
  formatError,
  formatModelPickerError,
  formatPlansError,
  serviceBodyText,
} from "./errors";

describe("formatCliError", () => {
  it.each([
    ["  tool refused  ", "tool refused"],
    [{ kind: "network", detail: "offline" }, "network: offline"],
    [{ kind: "spawn", detail: "ENOENT" }, "spawn: ENOENT"],
    [{ kind: "exit", code: 2, stderr: " bad bundle\n" }, "cli exited with 2: bad bundle"],
    [{ kind: "exit", code: 3, stderr: "  " }, "cli exited with 3"],
    [{ kind: "exit", stderr: "boom" }, "cli exited with ?: boom"],
    [{ kind: "parse", detail: "not_paired" }, "parse: not_paired"],
    [{ kind: "not_installed" }, '{"kind":"not_installed"}'],
    ["   ", "   "],
    [42, "42"],
  ])("%j gives %j", (value, text) => {
    expect(formatCliError(value)).toBe(text);
  });

  it("reads the backend's value inside the client's wrapper", () => {
    expect(formatCliError(new BackendError("cli_install", { kind: "spawn", detail: "x" }))).toBe("spawn: x");
  });
});

describe("formatChatTurnError", () => {
  it.each([
    [{ kind: "exit", code: 1, stderr: " stack\n" }, "stack"],
    [{ kind: "exit", stderr: "" }, "CLI exited with code ?"],
    [{ kind: "not_installed" }, "The kestrelon CLI is not installed."],
    [{ kind: "server", status: 500, detail: " overloaded " }, "overloaded"],
    [" plain ", "plain"],
    [{ kind: "auth_required" }, null],
    ["", null],
  ])("%j gives %j", (value, text) => {
    expect(formatChatTurnError(new BackendError("chat_send", value))).toBe(text);
  });
});

describe("formatModelPickerError", () => {
  it.each([
    [new Error("page broke"), "page broke"],
    ["refused", "refused"],
    [{ kind: "server", status: 502, detail: "bad gateway" }, "server 502: bad gateway"],
    [{ kind: "network", detail: "offline" }, "offline"],
    [{ message: "no models" }, "no models"],
    [{ kind: "auth_required" }, "auth_required"],
    [{}, "{}"],
  ])("%j gives %j", (value, text) => {
    expect(formatModelPickerError(value)).toBe(text);
  });
});

describe("serviceBodyText", () => {
  it.each([
    ['{"error":"Insufficient balance"}', "Insufficient balance"],
    ['  {"message":"Try later","code":3}', "Try later"],
    ['{"error":"","message":"m"}', "m"],
    ['{"error":{"code":1},"message":"nested"}', "nested"],
    ['{"error":7}', '{"error":7}'],
    ['{"detail":"d"}', '{"detail":"d"}'],
    ['["error"]', '["error"]'],
    ['{"error":"cut off', '{"error":"cut off'],
    ["<html>502 Bad Gateway</html>", "<html>502 Bad Gateway</html>"],
    ["", ""],
  ])("reads %j as %j", (body, shown) => {
    expect(serviceBodyText(body)).toBe(shown);
  });
});

describe("formatEnvRequestError and formatPlansError", () => {
  it.each([
    [formatEnvRequestError, { detail: "container not ready", message: "m" }, "container not ready"],
    [formatEnvRequestError, { message: "m" }, "m"],
    [formatEnvRequestError, { kind: "auth_required" }, '{"kind":"auth_required"}'],
    [formatPlansError, null, ""],
    [formatPlansError, "", ""],
    [formatPlansError, { message: "m", detail: "d" }, "m"],
    [formatPlansError, { detail: "d" }, "d"],
    [formatPlansError, { data: { detail: "dd", message: "dm" } }, "dd"],
    [formatPlansError, { data: { message: "dm" } }, "dm"],
    [formatPlansError, new Error("e"), "e"],
  ])("%o of %j gives %j", (format, value, text) => {
    expect(format(value)).toBe(text);
  });
});

describe("classifyReferralBindError", () => {
  it.each([
    [{ kind: "server", status: 409, detail: "" }, "already_bound"],
    [{ kind: "server", status: 404, detail: "" }, "invalid_code"],
    [{ kind: "server", status: 400, detail: "Cannot bind your OWN code" }, "self_code"],
    [{ kind: "server", status: 400, detail: "self-referral" }, "self_code"],
    [{ kind: "server", status: 400, detail: "bad format" }, "other"],
    [{ kind: "network", detail: "offline" }, "other"],
    ["409", "other"],
  ])("%j is %s", (value, kind) => {
    expect(classifyReferralBindError(new BackendError("referral_bind", value))).toBe(kind);
  });
});

describe("formatError", () => {
  it.each([
    ["failed to create floating-chat window: no display", "failed to create floating-chat window: no display"],
    [new TypeError("x is undefined"), "x is undefined"],
    [{ kind: "server", status: 503, detail: "container not ready" }, "container not ready"],
    [{ kind: "auth_required" }, '{"kind":"auth_required"}'],
    [undefined, "undefined"],
  ])("%j gives %j", (value, text) => {
    expect(formatError(new BackendError("any", value))).toBe(text);
  });
});
