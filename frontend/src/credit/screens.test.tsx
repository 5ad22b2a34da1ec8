import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";

import { profileStore } from "../account/profile_store";
import { BackendError, createClient } from "../backend/client";
import { I18nProvider } from "../i18n";
import { setSignedIn } from "../test/signed_in";
import { FakeBridge } from "../test/fake_bridge";
import { createToastQueue } from "../ui/toast_queue";
import records from "../test/answers/credit_records.json";
import { CreditBadge } from "./CreditBadge";
import { createCreditDialogs } from "./credit_dialogs";
import { createCreditStore, type CreditStore } from "./credit_store";
import { CreditWatchers, type CreditWatchersDeps } from "./CreditWatchers";
import { acceptCardSession, acceptRecharge, createPendingList, type CheckoutIntentStore, type PendingCardSession, type PendingRecharge } from "./pending_lists";
import { RechargeModal } from "./RechargeModal";
import type { RechargeDeps } from "./recharge_deps";


const signIn = (signedIn = true) => setSignedIn(signedIn);

function creditWith(record: Record<string, unknown> | null, fail = false): CreditStore {
  return createCreditStore({
    fetch: {
      balance: () => (fail ? Promise.reject(new Error("down")) : Promise.resolve(record)),
      pending: () => Promise.resolve({ status: "synced" }),
      migration: () => Promise.resolve({ eligible: false }),
    },
    now: () => Date.now(),
    warn: () => {},
  });
}

function memoryIntent(): CheckoutIntentStore & { saved: { amount: string; checkout: string } | null } {
  const intent = {
    saved: null as { amount: string; checkout: string } | null,
    save(amount: string, checkout: string) {
      intent.saved = { amount, checkout };
    },
    take(checkout: string | null | undefined) {
      if (intent.saved === null || intent.saved.checkout !== checkout) return null;
      const { amount } = intent.saved;
      intent.saved = null;
      return amount;
    },
  };
  return intent;
}

const lists = () => ({
  cards: createPendingList<PendingCardSession>({ key: "test.cards", idOf: (e) => e.sessionId, accept: acceptCardSession }),
  recharges: createPendingList<PendingRecharge>({ key: "test.recharges", idOf: (e) => e.txHash, accept: acceptRecharge }),
});

afterEach(() => {
  signIn(false);
  localStorage.clear();
});

describe("credit badge", () => {
  it.each([
    [{ creditBalance: 0.2, totalRecharged: 0 }, false, "$5.20(incl. $5.00 free credits)"],
    [{ creditBalance: 245.5, totalRecharged: 300 }, false, "$251"],
    [records.huge_balance, false, "$1.0e308"],
    [null, true, "--"],
  ])("for %j (failing: %s) reads %s", async (record, fail, shown) => {
    signIn();
    const credit = creditWith(record, fail);
    await credit.getState().refresh("balance");
    render(
      <I18nProvider>
        <CreditBadge store={credit} />
      </I18nProvider>,
    );
    expect(screen.getByRole("button", { name: "Open credit overview" }).textContent).toBe(shown);
  });

  it("is absent while signed out", () => {
    render(
      <I18nProvider>
        <CreditBadge store={creditWith({ creditBalance: 1 })} />
      </I18nProvider>,
    );
    expect(screen.queryByRole("button", { name: "Open credit overview" })).toBeNull();
  });
});

describe("card checkout from the top-up dialog", () => {
  function setup(createCheckout: RechargeDeps["createCheckout"]) {
    signIn();
    const dialogs = createCreditDialogs();
    const intent = memoryIntent();
    const deps: RechargeDeps = {
      credit: creditWith({ creditBalance: 0, totalRecharged: 0 }),
      ...lists(),
      intent,
      checkoutToken: () => "t0k3n",
      clipboard: { writeText: vi.fn(() => Promise.resolve({ ok: true })) } as unknown as RechargeDeps["clipboard"],
      createCheckout: vi.fn(createCheckout),
      redeem: vi.fn(),
      claimMigration: vi.fn(),
      openUrl: vi.fn(() => Promise.resolve()),
      now: () => 1,
    };
    render(
      <I18nProvider>
        <RechargeModal deps={deps} dialogs={dialogs} />
      </I18nProvider>,
    );
    act(() => dialogs.getState().openRecharge("cash"));
    const field = () => screen.getByLabelText("Amount");
    const pay = () => screen.getByRole("button", { name: "Pay with Card" });
    return { deps, dialogs, intent, field, pay };
  }

  it("refuses an amount out of range and starts a checkout for a valid one", async () => {
    const s = setup(() => Promise.resolve({ url: "https://checkout.test/cs_1" }));
    fireEvent.change(s.field(), { target: { value: "600" } });
    expect(screen.getByRole("alert").textContent).toBe("Amount must be between $1 and $500");
    expect(s.pay()).toBeDisabled();
    fireEvent.change(s.field(), { target: { value: "25" } });
    expect(screen.getByText("25.00 Credits")).toBeInTheDocument();
    fireEvent.click(s.pay());
    await waitFor(() => expect(s.dialogs.getState().rechargeOpen).toBe(false));
    expect(s.deps.createCheckout).toHaveBeenCalledWith({
      amountUsd: 25,
      successUrl: "kestrelon://credit-return?status=success&session_id={CHECKOUT_SESSION_ID}&checkout=t0k3n",
      cancelUrl: "kestrelon://credit-return?status=cancel&checkout=t0k3n",
    });
    expect(s.intent.saved).toEqual({ amount: "25", checkout: "t0k3n" });
    expect(s.deps.openUrl).toHaveBeenCalledWith("https://checkout.test/cs_1");
  });

  it("stays open with the payment message when the checkout cannot start", async () => {
    const s = setup(() => Promise.reject(new BackendError("credit_stripe_create_session", { kind: "network" })));
    fireEvent.click(s.pay());
    expect(await screen.findByText("Failed to start payment")).toBeInTheDocument();
    expect(s.dialogs.getState().rechargeOpen).toBe(true);
    expect(s.pay()).not.toBeDisabled();
    expect(s.intent.saved).toBeNull();
  });

  it("the Crypto tab offers the build's deposit address of the chosen network's type, each network with its logo", async () => {
    const s = setup(() => Promise.resolve({}));
    fireEvent.click(screen.getByRole("tab", { name: "Crypto" }));
    const address = () => document.querySelector(".credit-address code")?.textContent;
    const evm = address();
    expect(evm).toMatch(/^0x[0-9a-f]{40}$/);
    expect(screen.getByRole("button", { name: "Copy" })).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "Show QR code" }));
    expect(screen.getByLabelText("Address QR code").querySelector("path")).toHaveAttribute("fill", "#0b0e11");
    fireEvent.click(screen.getByRole("button", { name: "Ethereum" }));
    const options = screen.getAllByRole("option");
    expect(options.map((option) => [option.textContent?.replace(" ✓", ""), option.querySelector("img")?.getAttribute("src")?.slice(0, 19)])).toEqual(
      ["Ethereum", "Base", "Arbitrum", "Optimism", "BNB Chain", "Solana"].map((name) => [name, "data:image/svg+xml,"]),
    );
    fireEvent.click(options[5]!);
    expect(address()).toMatch(/^[1-9A-HJ-NP-Za-km-z]{32,44}$/);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument());
    expect(s.deps.clipboard.writeText).toHaveBeenCalledWith(address());
  });

  it("links the staking page under the token-holder tiers", () => {
    const s = setup(() => Promise.resolve({}));
    fireEvent.click(screen.getByRole("button", { name: "⌄" }));
    fireEvent.click(screen.getByRole("link", { name: "Stake WOO to unlock bonus" }));
    expect(s.deps.openUrl).toHaveBeenCalledWith(expect.stringMatching(/^https:\/\//));
  });

  it("lists a tracked checkout and keeps one row per transfer hash", () => {
    const s = setup(() => Promise.resolve({}));
    act(() => s.deps.cards.getState().add({ sessionId: "cs_test_a1b2c3d4e5f6g7", amount: "25", createdAt: 1, status: "credited" }));
    expect(screen.getByText("Card Payment Confirmed")).toBeInTheDocument();
    expect(screen.getByText(/cs_test_…e5f6g7/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Crypto" }));
    for (let i = 0; i < 2; i += 1) {
      fireEvent.change(screen.getByPlaceholderText("0x…"), { target: { value: " 0xfeedfacecafebeef00 " } });
      fireEvent.click(screen.getByRole("button", { name: "Submit Recharge" }));
    }
    expect(s.deps.recharges.getState().items).toEqual([
      expect.objectContaining({ txHash: "0xfeedfacecafebeef00", amount: "20", tokenSymbol: "USDC", chain: "Ethereum", status: "submitted" }),
    ]);
  });
});

describe("the card checkout's return", () => {
  function setup() {
    signIn();
    const bridge = new FakeBridge({ credit_tx_status: () => Promise.resolve({ credited: false, pending: false }) });
    const toasts = createToastQueue();
    const intent = memoryIntent();
    const credit = creditWith({ creditBalance: 10, totalRecharged: 10 });
    const refresh = vi.spyOn(credit.getState(), "refresh");
    const deps: CreditWatchersDeps = {
      client: createClient(() => bridge),
      txStatus: () => Promise.resolve({ credited: false, pending: false }),
      credit,
      ...lists(),
      intent,
      toasts,
      confetti: vi.fn(),
      openRecharge: vi.fn(),
      now: () => Date.now(),
    };
    render(
      <I18nProvider>
        <CreditWatchers deps={deps} />
      </I18nProvider>,
    );
    return { bridge, deps, intent, toasts, refresh };
  }

  it("records a successful return of its checkout with the checkout's amount, celebrates and refreshes the balance", async () => {
    const s = setup();
    await waitFor(() => expect(s.bridge.listening("credit:result")).toBe(1));
    s.intent.save("25", records.own_return.checkout);
    s.refresh.mockClear();
    act(() => s.bridge.emit("credit:result", records.own_return));
    expect(s.deps.cards.getState().items).toEqual([expect.objectContaining({ sessionId: "cs_1", amount: "25", status: "submitted" })]);
    expect(s.deps.confetti).toHaveBeenCalledTimes(1);
    expect(s.refresh).toHaveBeenCalledWith("balance", true);
    expect(s.intent.saved).toBeNull();
  });

  // What the backend emits for a return link any program may open.
  it.each([
    ["no checkout begun", null, records.forged_return],
    ["a checkout begun, the link without its token", "t1", records.forged_return],
    ["a checkout begun, the link with another token", "t1", { status: "success", sessionId: "cs_forged", checkout: "t2" }],
    ["a checkout begun, a cancel with another token", "t1", { status: "cancel", sessionId: null, checkout: "t2" }],
    ["a return of its checkout without a session", "t1", { status: "success", sessionId: null, checkout: "t1" }],
  ])("changes nothing on screen for %s", async (_name, begun, payload) => {
    const s = setup();
    await waitFor(() => expect(s.bridge.listening("credit:result")).toBe(1));
    if (begun !== null) s.intent.save("25", begun);
    act(() => s.bridge.emit("credit:result", payload));
    expect(s.deps.cards.getState().items).toEqual([]);
    expect(s.deps.confetti).not.toHaveBeenCalled();
    expect(s.toasts.getState().toasts).toEqual([]);
    // A forged link does not spend the checkout it does not belong to.
    if (begun !== null && payload.checkout !== begun) expect(s.intent.saved).toEqual({ amount: "25", checkout: begun });
  });

  it("says a cancel of its checkout is cancelled and spends the checkout", async () => {
    const s = setup();
    await waitFor(() => expect(s.bridge.listening("credit:result")).toBe(1));
    s.intent.save("25", records.own_cancel.checkout);
    act(() => s.bridge.emit("credit:result", records.own_cancel));
    expect(s.intent.saved).toBeNull();
    expect(s.toasts.getState().toasts.map((t) => t.title)).toEqual(["Payment cancelled"]);
    expect(s.deps.confetti).not.toHaveBeenCalled();
  });
});

describe("low-balance warning", () => {
  it("warns once per episode; only a balance of 5 or more ends it", async () => {
    signIn();
    act(() => profileStore.setState({ profile: { agentName: "scout" } }));
    const credit = creditWith({ creditBalance: -4.5 });
    const toasts = createToastQueue();
    const openRecharge = vi.fn();
    const bridge = new FakeBridge();
    render(
      <I18nProvider>
        <CreditWatchers
          deps={{ client: createClient(() => bridge), txStatus: () => Promise.resolve({}), credit, ...lists(), intent: memoryIntent(), toasts, confetti: () => {}, openRecharge, now: () => 0 }}
        />
      </I18nProvider>,
    );
    const setBalance = (creditBalance: number) => act(() => credit.setState({ balance: { data: { creditBalance }, fetchedAt: Date.now() } }));
    setBalance(-4.5);
    await waitFor(() => expect(toasts.getState().toasts).toHaveLength(1));
    const [low] = toasts.getState().toasts;
    expect(low).toMatchObject({ status: "error", autoClose: 8000 });
    expect(low?.title).toContain("($0.50 remaining)");
    low?.onClick?.();
    expect(openRecharge).toHaveBeenCalled();
    setBalance(-2);
    setBalance(-4.8);
    expect(toasts.getState().toasts).toHaveLength(1);
    setBalance(0);
    setBalance(-5);
    await waitFor(() => expect(toasts.getState().toasts).toHaveLength(2));
    expect(toasts.getState().toasts[1]).toMatchObject({ autoClose: false, title: expect.stringContaining("exhausted") });
    act(() => profileStore.getState().clear());
  });
});
