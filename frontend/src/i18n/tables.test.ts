import { describe, expect, it } from "vitest";

import enTable from "./en.json";
import zhTable from "./zh.json";

const en: Record<string, string> = enTable;
const zh: Record<string, string> = zhTable;
const tables: Record<"en" | "zh", Record<string, unknown>> = { en: enTable, zh: zhTable };
const keys = Object.keys(en);
const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

const kNamespaces: Record<string, number> = {
  app: 2, firstrun: 9, pairing: 4, error: 4, login: 22, legacy: 8, identity: 8, nav: 8, policy: 48, shell: 35,
  chat: 109, conv: 28, search: 6, sidebar: 11, account: 125, linkViewer: 4, wallet: 85, cadenzo: 8, linkCtx: 3,
  ctxMenu: 5, update: 4, updates: 29, tray: 13, settings: 32, liftoff: 5, techlabs: 48, ob: 30, browser: 11, sync: 18,
  referral: 38, md: 18, credit: 197, model: 26, migration: 25, byok: 40,
};

// Keys whose texts take values, with the values they take.
const kPlaceholders: [string[], string[]][] = [
  [["firstrun.cliStaleDetail"], ["current", "expected"]],
  [["shell.detail.pid"], ["pid"]],
  [["chat.thoughtFor", "chat.secondsAgo", "chat.daysAgo", "shell.log.linkSummary", "techlabs.vezazarud.state.models"], ["n"]],
  [["chat.taskDoneLabel", "chat.jobFailedLabel"], ["name"]],
  [["chat.queue.header", "wallet.backupCodesRemaining", "credit.pricing.modelCount", "byok.card.nVars"], ["count"]],
  [["conv.type.telegramUser"], ["username"]],
  [["updates.app.available"], ["version"]],
  [["techlabs.vezazarud.check.ram"], ["ram"]],
  [["techlabs.vezazarud.installedAt"], ["v"]],
  [["techlabs.vezazarud.intro"], ["site"]],
  [["md.image.outside"], ["host"]],
  [["md.cut.note"], ["shown", "total"]],
  [["md.cut.page"], ["page", "pages"]],
  [["chat.toolRepeated", "chat.toolCallsEarlier"], ["n"]],
  [["chat.toolShowMore"], ["left", "n"]],
  [["byok.env.fieldsPage"], ["count", "from", "to"]],
  [["referral.bindOk", "credit.pricing.referralBody"], ["percent"]],
  [["credit.alreadyCreditedOn"], ["date"]],
  [["credit.toast.rechargeConfirmedDesc"], ["amount", "symbol"]],
  [["credit.toast.lowCreditTitle"], ["remaining"]],
  [["credit.creditsAmount", "migration.hint"], ["amount"]],
  [["credit.pricing.pendingNotice"], ["planName"]],
  [["credit.pricing.confirm.cancelDowngradeMessage"], ["currentPrice", "pendingName", "planName"]],
  [["credit.pricing.confirm.upgradeMessage"], ["currentPrice", "targetPrice"]],
  [["credit.pricing.confirm.machineDowngradeMessage"], ["planName", "targetPrice"]],
  [["byok.env.configured"], ["keys"]],
  [["shell.statusFailed", "policy.loadFailed"], ["error"]],
];

describe("the text tables", () => {
  it("hold the same keys, all texts, in the listed namespaces", () => {
    expect(Object.keys(zh).sort()).toEqual([...keys].sort());
    expect(keys).toHaveLength(1066);
    for (const table of Object.values(tables)) {
      expect(Object.values(table).every((text) => typeof text === "string")).toBe(true);
    }
    const counts: Record<string, number> = {};
    for (const key of keys) counts[key.split(".")[0]!] = (counts[key.split(".")[0]!] ?? 0) + 1;
    expect(counts).toEqual(kNamespaces);
  });

  it("use the same placeholders in both languages", () => {
    const differing = keys.filter((key) => placeholders(en[key]!).join() !== placeholders(zh[key]!).join());
    expect(differing).toEqual([]);
  });

  it.each(kPlaceholders.flatMap(([names, words]) => names.map((name) => [name, words] as const)))("%s takes %j", (key, words) => {
    expect(placeholders(en[key]!)).toEqual(words);
  });

  it("keep brand and provider names alike in both, and the deliberately empty texts empty", () => {
    const same = keys.filter((key) => en[key] === zh[key]);
    expect(same).toHaveLength(45);
    expect(same).toEqual(expect.arrayContaining(["app.title", "account.preferences.language.en", "account.preferences.language.zh"]));
    for (const key of ["referral.bonus.topup.inviterSuffix", "referral.earnings.suffix", "referral.invitee.fallbackSuffix"]) {
      expect([en[key], zh[key]]).toEqual(["", ""]);
    }
  });

  it.each([
    ["app.title", "Kestrelon", "Kestrelon"],
    ["app.loading", "Loading…", "加载中…"],
    ["account.preferences.language.zh", "中文", "中文"],
    ["tray.start", "Start bridge", "启动连接"],
    ["chat.justNow", "just now", "刚刚"],
  ])("%s reads %j and %j", (key, english, chinese) => {
    expect([en[key], zh[key]]).toEqual([english, chinese]);
  });

  // The English texts users read where the product's wording is fixed.
  it.each([
    ["login.body", "Sign in again to keep your chats in sync."],
    ["login.reason.session_expired", "Sign in again to keep your chats in sync."],
    ["login.reason.refresh_failed", "Your sign-in expired. Sign in again to continue."],
    ["login.reason.bootstrap_rejected", "Your sign-in was rejected. Sign in again to continue."],
    ["login.reason.missing_on_startup", "Your session is no longer available. Sign in to continue."],
    ["login.reason.logged_out", "You're signed out. Sign in to continue."],
    ["login.reason.first_run", "Welcome to Kestrelon. Sign in to start."],
  ])("%s reads %j in English", (key, english) => {
    expect(en[key]).toBe(english);
  });

  it("carry no markup, since texts are never inserted as HTML", () => {
    const marked = keys.filter((key) => /<[a-z/]/i.test(`${en[key]} ${zh[key]}`));
    expect(marked).toEqual([]);
  });
});

// The English texts of the credit screens, each table one screen as the user reads it.
const kCreditScreens: [string, [string, string][]][] = [
  [
    "credit overview",
    [
      ["credit.overview.recharge", "Recharge"],
      ["credit.overview.history", "History"],
      ["credit.overview.migrationClaimed", "+${amount} claimed"],
      ["credit.overview.migrationClaimedShort", "+${amount} claimed"],
      ["credit.overview.migrationClaimableDesc", "You have completed migration! Claim your ${amount} credits reward."],
      ["credit.overview.migrationDesc", "Complete migration to claim ${amount} credits reward."],
      ["credit.overview.migrationClaim", "Claim ${amount} Credits"],
      ["credit.overview.migrationMigrate", "Migrate"],
    ],
  ],
  [
    "the file manager's words on this platform",
    [
      ["updates.app.revealLog", "Show log in the file manager"],
      ["settings.debugLog.reveal", "Show diagnostic log in the file manager"],
    ],
  ],
  [
    "top-up dialog",
    [
      ["credit.cardHint", "Pay with debit or credit card via Stripe. You'll be redirected to complete payment."],
      ["credit.errors.invalidAmount", "Please enter a valid amount"],
      ["credit.errors.amountOutOfRange", "Amount must be between $1 and $500"],
      ["credit.stakeWoo", "Stake WOO to unlock bonus"],
      ["credit.migrationTitle", "Migration Reward"],
      ["credit.migrationDesc", "You completed migration from an older platform. Claim 10 free credits as a thank-you."],
      ["credit.migrationClaim", "Claim 10 credits"],
      ["credit.migrationClaimed", "✓ Migration reward claimed"],
    ],
  ],
  [
    "credit history",
    [
      ["credit.history.balance", "Balance"],
      ["credit.history.totalRecharged", "Total Recharged"],
      ["credit.history.kind.topup", "Top Up"],
      ["credit.history.kind.stripe", "Stripe Top Up"],
    ],
  ],
  [
    "pay-as-you-go card",
    [
      ["credit.pricing.paygName", "Pay-as-you-go"],
      ["credit.pricing.perMonth", "/month"],
      ["credit.pricing.paygUsageBased", "Usage-based"],
      ["credit.pricing.recharge", "Recharge"],
      ["credit.pricing.paygHowItWorks", "How it works"],
      ["credit.pricing.paygFreeMachine", "Free Starter Machine"],
      ["credit.pricing.paygTagline", "Best when you only need it occasionally"],
      ["credit.pricing.paygFootnote", "Recharge any amount from $1. No daily cap."],
    ],
  ],
];

describe.each(kCreditScreens)("the %s", (_screen, rows) => {
  it.each(rows)("%s reads %j in English", (key, english) => {
    expect(en[key]).toBe(english);
  });
});
