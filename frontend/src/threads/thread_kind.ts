import type { JsonObject } from "../backend/records";

// Threads that belong to a messaging channel or the command-line tool are told by their id.

export type ThreadKind = "telegramGroup" | "telegram" | "wechat" | "cli" | "workroom" | "feishu" | null;

export function threadKind(id: string): ThreadKind {
  if (/^tg-\d+-g-?\d+$/.test(id)) return "telegramGroup";
  if (/^tg-\d+$/.test(id) || /^tg-\d+-w\d+$/.test(id)) return "telegram";
  if (id.startsWith("wechat-")) return "wechat";
  if (id.startsWith("kestrelon-cli-")) return "cli";
  if (id.startsWith("chatroom-")) return "workroom";
  if (id.startsWith("feishu-")) return "feishu";
  return null;
}

export interface TitledThread {
  id: string;
  title: string;
  metadata?: JsonObject | null | undefined;
}

type Translate = (key: string, values?: Record<string, string>) => string;

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function threadTitle(thread: TitledThread, t: Translate): string {
  const meta = thread.metadata ?? {};
  switch (threadKind(thread.id)) {
    case "telegramGroup":
      return t("conv.type.telegramGroup");
    case "telegram": {
      const user = text(meta.whitelist_user);
      if (/^tg-\d+-w\d+$/.test(thread.id) && user !== "") {
        return t("conv.type.telegramUser", { username: user.startsWith("@") ? user : `@${user}` });
      }
      return t("conv.type.telegram");
    }
    case "wechat":
      return t("conv.type.wechat");
    case "cli":
      return thread.title || t("conv.type.cli");
    case "workroom":
      return thread.title || t("conv.type.workroom");
    case "feishu": {
      const domain = (text(meta.domain) || "feishu").toLowerCase();
      const name = t(domain === "feishu" ? "conv.type.lark" : "conv.type.feishu");
      const bot = text(meta.bot_name);
      return bot !== "" ? `${name} - ${bot}` : name;
    }
    case null:
      return thread.title || t("conv.untitled");
  }
}
