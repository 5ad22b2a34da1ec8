import type { ChatAction } from "../store/types";

export interface EnvField {
  key: string;
  label: string;
  required: boolean;
}

export interface EnvVarStatus {
  key: string;
  set: boolean;
  masked_value: string;
}

// A request's fields are laid out a page at a time: every field stays in the form (its
// value is read from it when saving), but only one page of them is drawn. A request of
// thousands of fields kept layout busy for seconds.
export const kEnvFieldsPerPage = 40;

// A field's label as drawn: a label longer than any variable's name is cut with "…".
export const kMaxLabelChars = 200;
export const shortLabel = (label: string) => (label.length > kMaxLabelChars ? `${label.slice(0, kMaxLabelChars)}…` : label);

// One field per requested variable, in the agent's order.
export function envFields(action: ChatAction): EnvField[] {
  const raw = (action.payload as { env_vars?: unknown }).env_vars;
  if (!Array.isArray(raw)) return [];
  return raw.map((item) => {
    const v = (typeof item === "object" && item !== null ? item : {}) as Record<string, unknown>;
    const key = typeof v.key === "string" ? v.key : "";
    const label = typeof v.label === "string" && v.label !== "" ? v.label : key;
    return { key, label, required: v.required === true };
  });
}

export function toStatuses(answer: unknown): Record<string, EnvVarStatus> {
  const list = (answer as { env_vars?: unknown } | null)?.env_vars;
  const byKey: Record<string, EnvVarStatus> = {};
  if (!Array.isArray(list)) return byKey;
  for (const item of list) {
    const v = (item ?? {}) as Record<string, unknown>;
    if (typeof v.key !== "string") continue;
    byKey[v.key] = { key: v.key, set: v.set === true, masked_value: typeof v.masked_value === "string" ? v.masked_value : "" };
  }
  return byKey;
}

export type SaveCheck = { errors: Record<string, true> } | { values: Record<string, string> };

// Required fields left blank and not already set are errors; otherwise the trimmed,
// non-blank values to store (possibly none).
export function checkSave(fields: readonly EnvField[], typed: (key: string) => string, statuses: Record<string, EnvVarStatus>): SaveCheck {
  const errors: Record<string, true> = {};
  const values: Record<string, string> = {};
  for (const field of fields) {
    const value = typed(field.key).trim();
    if (value !== "") values[field.key] = value;
    else if (field.required && statuses[field.key]?.set !== true) errors[field.key] = true;
  }
  return Object.keys(errors).length > 0 ? { errors } : { values };
}

const kCardLabels: Record<string, string> = {
  pending: "byok.card.pending",
  executing: "byok.card.saving",
  signing: "byok.card.saving",
  completed: "byok.card.configured",
  rejected: "byok.card.skipped",
  failed: "byok.card.failed",
};

// The card's status label key, or null when the status is shown as it is.
export const statusLabelKey = (status: string): string | null => kCardLabels[status] ?? null;
