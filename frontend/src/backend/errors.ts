import { BackendError } from "./client";

// Turning what a failed command rejected with into text. The client wraps every
// refusal in a BackendError; the formatters read the backend's value inside it, so they
// treat a wrapped and a bare value alike. Each screen family has its own rule set.

type Fields = Record<string, unknown>;

// The value the backend answered, out of the client's wrapper.
export function errorValue(error: unknown): unknown {
  return error instanceof BackendError ? error.detail : error;
}

function record(value: unknown): Fields | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) && !(value instanceof Error)
    ? (value as Fields)
    : null;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function nonEmpty(value: unknown): string | null {
  return typeof value === "string" && value.length > 0 ? value : null;
}

// The string form of a value. A record's own string form ("[object Object]") says
// nothing, so records show as their JSON text instead.
export function stringForm(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  if (typeof value === "object" && value !== null) {
    try {
      return JSON.stringify(value) ?? String(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

function codeText(code: unknown): string {
  return typeof code === "number" ? String(code) : "?";
}

// Start-up screens: the tool's install and check failures.
export function formatCliError(error: unknown): string {
  const value = errorValue(error);
  if (typeof value === "string" && value.trim().length > 0) return value.trim();
  const fields = record(value);
  if (fields) {
    const kind = text(fields.kind);
    const detail = nonEmpty(fields.detail);
    if (kind === "network" && detail) return `network: ${detail}`;
    if (kind === "spawn" && detail) return `spawn: ${detail}`;
    if (kind === "exit") {
      const stderr = (text(fields.stderr) ?? "").trim();
      const code = codeText(fields.code);
      return stderr ? `cli exited with ${code}: ${stderr}` : `cli exited with ${code}`;
    }
    if (kind && detail) return `${kind}: ${detail}`;
    return stringForm(fields);
  }
  return stringForm(value);
}

// The chat turn; null when the caller should show its own text.
export function formatChatTurnError(error: unknown): string | null {
  const value = errorValue(error);
  const fields = record(value);
  if (fields) {
    if (fields.kind === "exit") {
      const stderr = (text(fields.stderr) ?? "").trim();
      return stderr || `CLI exited with code ${codeText(fields.code)}`;
    }
    if (fields.kind === "not_installed") return "The kestrelon CLI is not installed.";
    const detail = text(fields.detail)?.trim();
    if (detail) return detail;
  }
  if (typeof value === "string" && value.trim()) return value.trim();
  return null;
}

// The model picker.
export function formatModelPickerError(error: unknown): string {
  const value = errorValue(error);
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  const fields = record(value);
  if (fields) {
    const detail = nonEmpty(fields.detail);
    if (detail) return typeof fields.status === "number" ? `server ${fields.status}: ${detail}` : detail;
    const message = nonEmpty(fields.message);
    if (message) return message;
    const kind = nonEmpty(fields.kind);
    if (kind) return kind;
  }
  return stringForm(value);
}

// The agent's environment requests.
export function formatEnvRequestError(error: unknown): string {
  const value = errorValue(error);
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  const fields = record(value);
  const detail = text(fields?.detail);
  if (detail !== null) return detail;
  const message = text(fields?.message);
  if (message !== null) return message;
  return stringForm(value);
}

// The subscription plans.
export function formatPlansError(error: unknown): string {
  const value = errorValue(error);
  if (value === null || value === undefined || value === "") return "";
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  const fields = record(value);
  if (fields) {
    const message = text(fields.message);
    if (message !== null) return message;
    const detail = text(fields.detail);
    if (detail !== null) return detail;
    const data = record(fields.data);
    const dataText = text(data?.detail) ?? text(data?.message);
    if (dataText !== null) return dataText;
  }
  return stringForm(value);
}

export type ReferralBindFailure = "already_bound" | "invalid_code" | "self_code" | "other";

// Binding a referral code: the screen shows a text per class, not the error itself.
export function classifyReferralBindError(error: unknown): ReferralBindFailure {
  const fields = record(errorValue(error));
  if (fields?.kind !== "server") return "other";
  if (fields.status === 409) return "already_bound";
  if (fields.status === 404) return "invalid_code";
  const detail = (text(fields.detail) ?? "").toLowerCase();
  if (fields.status === 400 && (detail.includes("self") || detail.includes("own"))) return "self_code";
  return "other";
}

// A service's reply body as a person should read it: a JSON body's own `error` or
// `message` text, else the body as it came.
export function serviceBodyText(body: string): string {
  if (!body.trimStart().startsWith("{")) return body;
  try {
    const fields = record(JSON.parse(body));
    return nonEmpty(fields?.error) ?? nonEmpty(fields?.message) ?? body;
  } catch {
    return body;
  }
}

// Every other screen, toasts included: a text as it is, an error object's message,
// else a record's detail or message, else its JSON text.
export function formatError(error: unknown): string {
  const value = errorValue(error);
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  const fields = record(value);
  const detail = nonEmpty(fields?.detail) ?? nonEmpty(fields?.message);
  if (detail !== null) return detail;
  return stringForm(value);
}
