import { explorerTxUrl, kDepositNetworks, shortHash } from "./deposit_networks";
import { absMoney, formatMoney, moneyOr } from "./money";
import type { HistoryRow } from "./history_store";

// How a history row reads: its kind, title, colours, amount and subtitle.

export const kBrand = "#f84600";
export const kGreen = "#22c55e";
export const kRed = "#ef4444";
export const kAmber = "#f59e0b";

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export interface ChargeView {
  kind: "refund" | "compute" | "model";
  // A text key, or the model's own name when `titleKey` is null.
  titleKey: string | null;
  title: string;
  color: string;
  tint: number;
  amount: string;
  amountColor: string;
  subtitle: string | null;
}

export function chargeView(row: HistoryRow): ChargeView {
  const apiType = text(row.apiType);
  const callType = text(row.callType);
  const magnitude = formatMoney(absMoney(moneyOr(row.amount)), 6);
  if (apiType === "internal_refund" || callType === "internal_refund") {
    return { kind: "refund", titleKey: "credit.history.kind.boostRefund", title: "", color: kGreen, tint: 12, amount: `+${magnitude}`, amountColor: kGreen, subtitle: null };
  }
  if (apiType === "compute/hourly" || callType === "hourly_compute" || callType === "internal_charge") {
    const subtitle = text(row.description).split("@")[0]?.trim() ?? "";
    return {
      kind: "compute",
      titleKey: "credit.history.kind.boostCompute",
      title: "",
      color: kAmber,
      tint: 15,
      amount: `-${magnitude}`,
      amountColor: kRed,
      subtitle: subtitle === "" ? null : subtitle,
    };
  }
  return { kind: "model", titleKey: null, title: apiType.replace(/^openrouter\//, ""), color: kRed, tint: 10, amount: `-${magnitude}`, amountColor: kRed, subtitle: null };
}

export type TopupKind = "migration" | "woo" | "referral" | "points" | "card" | "chain" | "other";

export interface TopupView {
  kind: TopupKind;
  titleKey: string | null;
  // The network's name for a chain row, the chain text for other rows.
  title: string;
  color: string;
  amount: string;
  amountColor: string;
  points: string | null;
  hash: { text: string; url: string | null } | null;
}

const kKinds: Record<string, [TopupKind, string, string]> = {
  woo_bonus: ["woo", "credit.history.kind.wooBonus", kBrand],
  referral_bonus: ["referral", "credit.history.kind.referralBonus", kBrand],
  points_exchange: ["points", "credit.history.kind.pointsExchange", kAmber],
  stripe: ["card", "credit.history.kind.stripe", kGreen],
};

export function topupView(row: HistoryRow): TopupView {
  const chainText = text(row.chain);
  const chain = chainText.toLowerCase();
  const txHash = text(row.txHash);
  const amount = moneyOr(row.amount);
  let kind: TopupKind;
  let titleKey: string | null = null;
  let title = "";
  let color = kGreen;
  const network = kDepositNetworks.find((n) => n.id === chain) ?? null;
  if (chain === "admin_topup" && txHash.startsWith("migration-reward:")) {
    [kind, titleKey, color] = ["migration", "credit.history.kind.migration", kBrand];
  } else if (kKinds[chain]) {
    [kind, titleKey, color] = kKinds[chain];
  } else if (network) {
    kind = "chain";
    title = network.name;
  } else {
    kind = "other";
    title = chainText;
  }
  let points: string | null = null;
  const counted = kind === "points" ? /(\d+(?:\.\d+)?)\s*points/i.exec(text(row.description)) : null;
  if (counted) points = counted[1] ?? null;
  let hash: TopupView["hash"] = null;
  if (points === null && txHash !== "" && !["card", "woo", "referral", "migration"].includes(kind)) {
    hash = { text: shortHash(txHash, 10, 8), url: network ? explorerTxUrl(network, txHash) : null };
  }
  return {
    kind,
    titleKey,
    title,
    color,
    amount: `+${formatMoney(amount, 2)}`,
    amountColor: kind === "migration" || kind === "referral" ? kBrand : kGreen,
    points,
    hash,
  };
}

// Short month, day and a 12-hour time in the given locale; nothing for a text that is no date.
export function historyDate(value: unknown, locale: string): string {
  const at = new Date(text(value));
  if (text(value) === "" || Number.isNaN(at.getTime())) return "";
  return at.toLocaleString(locale, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", hour12: true });
}
