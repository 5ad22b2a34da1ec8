import { acceptAmountEdit, amountProblem, creditsReceived } from "./amount_entry";
import { formatBonusCode, redeemFailure, redeemResult } from "./bonus_code";
import { BackendError } from "../backend/client";
import { wooTierOf } from "./bonus_records";
import { chargeView, topupView } from "./history_rows";
import { formatMoney } from "./money";
import { planButton, kCreditPlans, kMachinePlans } from "./plans";
import { lineOf, subscriptionView, uiStatusOf } from "./subscription_store";
import statuses from "../test/answers/subscription_get_statuses.json";

describe("top-up amounts and codes", () => {
  it.each([
    ["1.2", "1.2.", "1.2"],
    ["", "12a", "12"],
    ["5", "5.5", "5.5"],
  ])("an edit of %s to %s keeps %s", (before, typed, kept) => expect(acceptAmountEdit(before, typed)).toBe(kept));

  it.each([
    ["0", "invalid"],
    ["", "invalid"],
    ["0.5", "range"],
    ["600", "range"],
    ["500", null],
    ["1", null],
  ])("%s is %s", (text, problem) => expect(amountProblem(text)).toBe(problem));

  it("adds the bonus percent to the credits received, exactly", () => {
    expect(formatMoney(creditsReceived("20", 25), 2)).toBe("25.00");
    expect(formatMoney(creditsReceived("10.05", 10), 2)).toBe("11.06");
  });

  it("formats a bonus code however it is typed", () => {
    expect(formatBonusCode("kr 1234 5678 9012 ab")).toBe("KR-1234-5678-9012");
    expect(formatBonusCode("kr12")).toBe("KR-12");
  });

  const server = (status: number, detail = "") => new BackendError("credit_redeem_gift_card", { kind: "server", status, detail });
  it.each([
    [server(404), "credit.errors.invalidCode"],
    [server(410, "Already redeemed by this account"), "credit.errors.alreadyRedeemed"],
    [server(410, "code REVOKED"), "credit.errors.codeRevoked"],
    [server(410, "expired yesterday"), "credit.errors.codeExpired"],
    [server(410, "gone"), "credit.errors.redeemFailed"],
    [server(403), "credit.errors.codeOtherAccount"],
  ])("a failed redemption reads its key", (error, key) => expect(redeemFailure(error)).toEqual({ key }));

  it("tells the two kinds of redemption apart", () => {
    expect(redeemResult({ amount: 10, creditedTo: "machine", newBalance: 2.5 })).toBe("+10.00 credits redeemed! New balance: 7.50 credits");
    expect(redeemResult({ amount: "x", creditedTo: "pending" })).toBe("+0.00 credits recorded. Credits will be available after your agent is created.");
  });

  it.each([
    [0, null],
    [1_800, 1],
    [430_699, 3],
    [5_000_000, 5],
  ])("a stake of %i is tier %s", (stake, tier) => expect(wooTierOf(stake)).toBe(tier));
});

describe("history rows", () => {
  it.each([
    [{ apiType: "openrouter/anthropic/claude", amount: -0.0000123 }, "model", "anthropic/claude", "-0.000012"],
    [{ apiType: "x", callType: "internal_refund", amount: 0.5 }, "refund", "", "+0.500000"],
    [{ apiType: "compute/hourly", amount: -1, description: " Plus machine @ 2026 " }, "compute", "", "-1.000000"],
  ])("a charge %j is a %s row", (row, kind, title, amount) => {
    const view = chargeView(row);
    expect(view).toMatchObject({ kind, title, amount });
  });

  it("gives a compute row the description up to its at sign", () => {
    expect(chargeView({ callType: "hourly_compute", description: " Plus machine @ 2026 " }).subtitle).toBe("Plus machine");
  });

  it("names and links top-ups by their chain", () => {
    const base = topupView({ chain: "BASE", txHash: "0x1234567890abcdef1234567890", amount: 5 });
    expect(base).toMatchObject({ kind: "chain", title: "Base", amount: "+5.00" });
    expect(base.hash).toEqual({ text: "0x12345678…34567890", url: "https://basescan.org/tx/0x1234567890abcdef1234567890" });
    expect(topupView({ chain: "stripe", txHash: "cs_1", amount: 1 })).toMatchObject({ kind: "card", hash: null });
    expect(topupView({ chain: "admin_topup", txHash: "migration-reward:u1", amount: 10 })).toMatchObject({ kind: "migration", amountColor: "#f84600" });
    expect(topupView({ chain: "points_exchange", description: "Exchanged 1500 points, for 15 credits", amount: 15 })).toMatchObject({ points: "1500", hash: null });
  });
});

describe("subscription plans", () => {
  const line = (fields: Record<string, unknown>) => lineOf({ status: "active", ...fields });

  it.each([
    [{ endedAt: "2026-01-01" }, "canceled"],
    [{ status: "incomplete_expired" }, "canceled"],
    [{ status: "past_due" }, "past_due"],
    [{ cancelAtPeriodEnd: true }, "canceling"],
    [{}, "active"],
    [{ status: "expired" }, "none"],
  ])("a line %j shows as %s", (fields, status) => expect(uiStatusOf(line(fields))).toBe(status));

  // Each status as the app answers it when the service sends it (tests/app/recorded_answers_test.cpp).
  it.each<[string, string]>([
    ["active", "active"],
    ["canceled", "canceled"],
    ["past_due", "past_due"],
    ["expired", "none"],
    ["trialing", "trialing"],
    ["incomplete", "incomplete"],
    ["incomplete_expired", "canceled"],
    ["unpaid", "unpaid"],
  ])("the app's record of a %s subscription shows as %s", (sent, shown) => {
    const record = (statuses as Record<string, Record<string, unknown>>)[sent]!;
    const view = subscriptionView(record);
    expect([view.uiStatus, view.creditUiStatus]).toEqual([shown, shown]);
  });

  it("reads the whole record as not subscribed unless it says so", () => {
    expect(subscriptionView({ subscribed: false, status: "active" }).uiStatus).toBe("none");
    expect(subscriptionView({ subscribed: true, status: "active", cancelAtPeriodEnd: true }).uiStatus).toBe("canceling");
  });

  const button = (planId: string, fields: Record<string, unknown> | null, machine = false) => {
    const plans = machine ? kMachinePlans : kCreditPlans;
    const plan = plans.find((p) => p.id === planId);
    if (!plan) throw new Error(planId);
    const sub = fields === null ? null : line(fields);
    return planButton(plan, plans, sub, uiStatusOf(sub), !machine);
  };

  it.each([
    ["essential", { plan: "plus", pendingPlan: "essential" }, "credit.pricing.cta.switchingNextCycle", true, "none"],
    ["plus", { plan: "plus", pendingPlan: "essential" }, "credit.pricing.cta.keepCurrentPlan", false, "confirm"],
    ["plus", { plan: "plus" }, "credit.pricing.cta.currentPlan", true, "none"],
    ["pro", { plan: "plus" }, "credit.pricing.cta.upgradeTo", false, "confirm"],
    ["essential", { plan: "plus" }, "credit.pricing.cta.downgradeTo", false, "confirm"],
    ["pro", null, "credit.pricing.cta.getPlan", false, "subscribe"],
    ["pro", { plan: "plus", status: "trialing" }, "credit.pricing.cta.upgradeTo", false, "none"],
  ])("plan %s against %j reads %s", (planId, fields, labelKey, disabled, action) => {
    const shown = button(planId, fields);
    expect(shown).toMatchObject({ labelKey, disabled });
    expect(shown.action.kind).toBe(action);
  });

  it("never offers to keep a machine plan", () => {
    expect(button("pro_machine", { plan: "pro_machine", pendingPlan: "plus_machine" }, true)).toMatchObject({
      labelKey: "credit.pricing.cta.currentPlan",
      disabled: true,
    });
  });
});
