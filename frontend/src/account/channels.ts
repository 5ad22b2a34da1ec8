// The three messaging channels as the service reports them. Each reply is the service's
// JSON unchanged, or null when its request failed or is still out.
export type ChannelReply = Record<string, unknown> | null;

export interface ChannelReplies {
  tg: ChannelReply;
  wechat: ChannelReply;
  feishu: ChannelReply;
}

export const kNoChannelReplies: ChannelReplies = { tg: null, wechat: null, feishu: null };

export type ChannelId = keyof ChannelReplies;

export type PillColour = "green" | "orange" | "red" | null;

export interface StatusLook {
  labelKey: string | null;
  colour: PillColour;
}

const kStatusTables: Record<ChannelId, Record<string, StatusLook>> = {
  tg: {
    active: { labelKey: "account.telegram.status.active", colour: "green" },
    running: { labelKey: "account.telegram.status.running", colour: "green" },
    pending: { labelKey: "account.telegram.status.pending", colour: "orange" },
    error: { labelKey: "account.telegram.status.error", colour: "red" },
  },
  wechat: {
    active: { labelKey: "account.wechat.statusActive", colour: "green" },
    running: { labelKey: "account.wechat.statusRunning", colour: "green" },
    disconnected: { labelKey: "account.wechat.statusOffline", colour: "orange" },
    stopped: { labelKey: "account.wechat.statusOffline", colour: "orange" },
    scanning: { labelKey: "account.wechat.statusScanning", colour: "orange" },
    error: { labelKey: "account.wechat.statusError", colour: "red" },
  },
  feishu: {
    active: { labelKey: "account.feishu.statusRunning", colour: "green" },
    running: { labelKey: "account.feishu.statusRunning", colour: "green" },
    pending: { labelKey: "account.feishu.statusPending", colour: null },
    error: { labelKey: "account.feishu.statusError", colour: "red" },
  },
};

// A status the channel's table does not know shows an empty, uncoloured pill.
export function statusLook(channel: ChannelId, status: unknown): StatusLook {
  return (typeof status === "string" ? kStatusTables[channel][status] : undefined) ?? { labelKey: null, colour: null };
}

export type ChannelRecord = Record<string, unknown>;

// The inner record of a reply: `bot`, else `connection`, else `app`.
export function channelRecord(reply: ChannelReply): ChannelRecord | null {
  if (!reply) return null;
  for (const key of ["bot", "connection", "app"]) {
    const inner = reply[key];
    if (typeof inner === "object" && inner !== null && !Array.isArray(inner)) return inner as ChannelRecord;
  }
  return null;
}

// Unknown (null) when the reply is missing, so the push switch that depends on it stays usable.
export function channelBound(reply: ChannelReply): boolean | null {
  if (!reply) return null;
  const record = channelRecord(reply);
  if (!record) return false;
  return record.status === "active" || record.status === "running";
}

export function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function larkName(app: ChannelRecord): string {
  return textOf(app.bot_name) || textOf(app.owner_name) || `App #${String(app.id ?? "")}`;
}

export function larkRegionKey(domain: unknown): string | null {
  if (domain === "feishu") return "account.feishu.china";
  if (domain === "lark") return "account.feishu.international";
  return null;
}
