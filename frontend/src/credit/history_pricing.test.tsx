import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";

import { I18nProvider } from "../i18n";
import { setSignedIn } from "../test/signed_in";
import { ErrorBoundary } from "../ui/ErrorBoundary";
import planChanges from "../test/answers/subscription_change_plan.json";
import { createToastQueue } from "../ui/toast_queue";
import { createCreditDialogs } from "./credit_dialogs";
import { createCreditStore } from "./credit_store";
import { CreditHistoryModal, kHistoryRowsStep } from "./CreditHistoryModal";
import { createHistoryStore, type HistoryKind } from "./history_store";
import type { PricingDeps } from "./pricing_actions";
import { PricingModal } from "./PricingModal";
import { createSubscriptionStore } from "./subscription_store";

const signIn = (signedIn = true) => setSignedIn(signedIn);

// Stands in for the browser's visibility watcher: the test says when the end shows.
class FakeObserver {
  static live = new Set<FakeObserver>();
  constructor(private readonly callback: IntersectionObserverCallback) {}
  observe() {
    FakeObserver.live.add(this);
  }
  disconnect() {
    FakeObserver.live.delete(this);
  }
  static showEnd() {
    for (const observer of [...FakeObserver.live]) {
      observer.callback([{ isIntersecting: true } as IntersectionObserverEntry], observer as unknown as IntersectionObserver);
    }
  }
}

afterEach(() => signIn(false));

describe("credit history", () => {
  beforeEach(() => vi.stubGlobal("IntersectionObserver", FakeObserver));
  afterEach(() => vi.unstubAllGlobals());

  function setup(fetch: (kind: HistoryKind, page: number) => Promise<unknown>) {
    signIn();
    const calls: string[] = [];
    const store = createHistoryStore({
      fetch: (kind, page) => {
        calls.push(`${kind}:${page}`);
        return fetch(kind, page);
      },
      warn: () => {},
    });
    const credit = createCreditStore({
      fetch: {
        balance: () => Promise.resolve({ creditBalance: 1, containerId: "ctr" }),
        pending: () => Promise.resolve({}),
        migration: () => Promise.resolve({}),
      },
      now: () => Date.now(),
      warn: () => {},
    });
    const dialogs = createCreditDialogs();
    render(
      <I18nProvider>
        <CreditHistoryModal store={store} credit={credit} dialogs={dialogs} refreshProfile={() => {}} openUrl={() => Promise.resolve()} />
      </I18nProvider>,
    );
    act(() => dialogs.getState().openHistory());
    return { store, calls };
  }

  const charges = (page: number, count: number) =>
    Array.from({ length: count }, (_, i) => ({ apiType: `model-${page}-${i}`, amount: -0.01, createdAt: "2026-01-01T10:00:00Z" }));

  it("loads the next page once per scroll end and never repeats a row", async () => {
    let release: () => void = () => {};
    const s = setup((kind, page) => {
      if (kind === "topups") return Promise.resolve({ topups: [], pagination: { page: 1, pageSize: 20, hasMore: false } });
      if (page === 1) return Promise.resolve({ charges: charges(1, 3), pagination: { page: 1, pageSize: 20, hasMore: true } });
      return new Promise((resolve) => (release = () => resolve({ charges: charges(2, 2), pagination: { page: 2, pageSize: 20, hasMore: false } })));
    });
    await screen.findByText("model-1-0");
    act(() => {
      FakeObserver.showEnd();
      FakeObserver.showEnd();
    });
    act(() => FakeObserver.showEnd());
    await act(async () => release());
    await screen.findByText("model-2-1");
    expect(s.calls.filter((c) => c.startsWith("charges"))).toEqual(["charges:1", "charges:2"]);
    expect(screen.getAllByText(/^model-/)).toHaveLength(5);
    expect(FakeObserver.live.size).toBe(0);
  });

  it("draws a page of 3 000 rows a step at a time, and asks for the next page only after them", async () => {
    const s = setup((kind, page) => {
      if (kind === "topups") return Promise.resolve({ topups: [], pagination: { page: 1, pageSize: 20, hasMore: false } });
      if (page === 1) return Promise.resolve({ charges: charges(1, 3000), pagination: { page: 1, pageSize: 20, hasMore: true } });
      return Promise.resolve({ charges: charges(2, 1), pagination: { page: 2, pageSize: 20, hasMore: false } });
    });
    await screen.findByText("model-1-0");
    const rows = () => document.querySelectorAll(".credit-history__row").length;
    expect(rows()).toBe(kHistoryRowsStep);
    act(() => FakeObserver.showEnd());
    expect(rows()).toBe(2 * kHistoryRowsStep);
    for (let step = 2; step < 3000 / kHistoryRowsStep; step += 1) act(() => FakeObserver.showEnd());
    expect(rows()).toBe(3000);
    expect(s.calls.filter((c) => c.startsWith("charges"))).toEqual(["charges:1"]);
    await act(async () => FakeObserver.showEnd());
    expect(s.calls.filter((c) => c.startsWith("charges"))).toEqual(["charges:1", "charges:2"]);
  });

  it("offers Retry after a failed page and loads it again from there", async () => {
    let failNext = true;
    const s = setup((kind, page) => {
      if (kind === "topups") return Promise.reject({ kind: "server", status: 500, detail: '{"error":"ledger down","code":7}' });
      if (page === 1) return Promise.resolve({ charges: charges(1, 3), pagination: { page: 1, pageSize: 20, hasMore: true } });
      return failNext ? Promise.reject(new Error("offline")) : Promise.resolve({ charges: charges(2, 1), pagination: { page: 2, pageSize: 20, hasMore: false } });
    });
    await screen.findByText("model-1-0");
    await act(async () => FakeObserver.showEnd());
    const retry = await screen.findByRole("button", { name: "Retry" });
    expect(screen.getAllByText(/^model-/)).toHaveLength(3);
    failNext = false;
    fireEvent.click(retry);
    await screen.findByText("model-2-0");
    expect(s.calls.filter((c) => c.startsWith("charges"))).toEqual(["charges:1", "charges:2", "charges:2"]);
    fireEvent.click(screen.getByRole("tab", { name: "Top Up" }));
    expect(screen.getByRole("alert").querySelector("p")).toHaveTextContent(/^ledger down$/);
  });
});

describe("credit history across a sign-out", () => {
  it("keeps a late answer of the account before out of the cleared lists", async () => {
    const pending: ((reply: unknown) => void)[] = [];
    const store = createHistoryStore({
      fetch: () => new Promise((resolve) => pending.push(resolve)),
      warn: () => {},
    });
    const first = store.getState().loadFirst("charges");
    store.getState().clear();
    const next = store.getState().loadFirst("charges");
    pending[0]!({ charges: [{ apiType: "theirs", amount: -1 }], pagination: { page: 1, pageSize: 20, hasMore: true } });
    await first;
    expect(store.getState().charges).toMatchObject({ items: [], pagination: null, fetching: true });
    pending[1]!({ charges: [{ apiType: "mine", amount: -1 }], pagination: { page: 1, pageSize: 20, hasMore: false } });
    await next;
    expect(store.getState().charges.items).toEqual([{ apiType: "mine", amount: -1 }]);
    expect(store.getState().charges.fetching).toBe(false);
  });
});

describe("pricing", () => {
  function setup(record: Record<string, unknown>, changePlan: PricingDeps["changePlan"], around: (dialog: ReactNode) => ReactNode = (d) => d) {
    signIn();
    const subscriptions = createSubscriptionStore({ fetch: vi.fn(() => Promise.resolve(record)), now: () => Date.now() });
    const deps: PricingDeps = {
      subscriptions,
      credit: createCreditStore({
        fetch: { balance: () => Promise.resolve({}), pending: () => Promise.resolve({}), migration: () => Promise.resolve({}) },
        now: () => Date.now(),
        warn: () => {},
      }),
      toasts: createToastQueue(),
      subscribe: vi.fn(() => Promise.resolve({ checkoutUrl: "https://checkout.test/sub" })),
      changePlan: vi.fn(changePlan),
      reactivate: vi.fn(() => Promise.resolve({})),
      billingPortal: vi.fn(() => Promise.resolve({ url: "https://billing.test" })),
      openUrl: vi.fn(() => Promise.resolve()),
      openRecharge: vi.fn(),
      openAccount: vi.fn(),
    };
    const dialogs = createCreditDialogs();
    render(
      <I18nProvider>{around(<PricingModal deps={deps} dialogs={dialogs} />)}</I18nProvider>,
    );
    act(() => dialogs.getState().openPricing());
    return { deps, subscriptions, load: vi.spyOn(subscriptions.getState(), "load") };
  }

  const plusActive = {
    subscribed: true,
    status: "active",
    plan: "plus",
    creditSub: { plan: "plus", status: "active", pendingPlan: null, currentPeriodEnd: "2026-02-01T00:00:00Z" },
    machineSub: null,
  };

  // What the app answered against the stand-in (tests/app/recorded_answers_test.cpp).
  const recorded = planChanges as Record<string, Record<string, unknown>>;

  it("confirms an upgrade and opens the invoice page that asks for the card holder, without a follow-up", async () => {
    const asked = recorded.upgrade_requires_card_authentication!;
    const s = setup(recorded.subscription_plus_active!, () => Promise.resolve(asked));
    await act(async () => s.subscriptions.getState().load(true));
    s.load.mockClear();
    fireEvent.click(screen.getByRole("button", { name: "Upgrade to Pro ↗" }));
    expect(screen.getByText(/up to \$79 already paid → \$199\/mo/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Upgrade" }));
    await waitFor(() => expect(s.deps.openUrl).toHaveBeenCalledWith(asked.hostedInvoiceUrl));
    expect(asked.hostedInvoiceUrl).toMatch(/^http:\/\/127\.0\.0\.1:4280\/subscription\/invoice\//);
    expect(s.deps.changePlan).toHaveBeenCalledWith("pro", "credit");
    expect(s.deps.toasts.getState().toasts.map((t) => t.title)).toEqual(["Agent verification required"]);
    expect(s.load).not.toHaveBeenCalled();
    expect(screen.queryByText("Updating your subscription…")).toBeNull();
  });

  it.each([
    ["upgrade", "Plan upgraded"],
    ["downgrade_scheduled", "Downgrade scheduled"],
    ["revert_downgrade", "Downgrade canceled"],
  ])("a change answered %s shows %s and reloads the subscription", async (action, title) => {
    const s = setup(recorded.subscription_plus_active!, () => Promise.resolve(recorded[action]));
    await act(async () => s.subscriptions.getState().load(true));
    s.load.mockClear();
    fireEvent.click(screen.getByRole("button", { name: "Upgrade to Pro ↗" }));
    fireEvent.click(screen.getByRole("button", { name: "Upgrade" }));
    await waitFor(() => expect(s.deps.toasts.getState().toasts.map((t) => t.title)).toEqual([title]));
    expect(s.deps.openUrl).not.toHaveBeenCalled();
    expect(s.load).toHaveBeenCalled();
  });

  it("a fault in its plans shows the error panel inside the dialog and leaves the window and the close button working", async () => {
    // The banner's renewal date cannot be written in the page's locale.
    vi.spyOn(Date.prototype, "toLocaleDateString").mockImplementation(() => {
      throw new RangeError("Incorrect locale information provided");
    });
    const s = setup(plusActive, () => Promise.resolve({}), (dialog) => (
      <ErrorBoundary errorEvents={new EventTarget()}>
        <button type="button">Rest of the window</button>
        {dialog}
      </ErrorBoundary>
    ));
    vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () => s.subscriptions.getState().load(true));
    const dialog = screen.getByRole("dialog", { name: "Pricing" });
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Something went wrong");
    expect(screen.getByRole("button", { name: "Rest of the window" })).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Rest of the window" })).toBeInTheDocument();
  });

  it("subscribes without a confirmation when nothing is subscribed", async () => {
    const s = setup({ subscribed: false, creditSub: null, machineSub: null }, () => Promise.resolve({}));
    await act(async () => s.subscriptions.getState().load(true));
    fireEvent.click(screen.getByRole("button", { name: "Get Essential ↗" }));
    await waitFor(() => expect(s.deps.openUrl).toHaveBeenCalledWith("https://checkout.test/sub"));
    expect(s.deps.subscribe).toHaveBeenCalledWith("essential");
    expect(s.deps.toasts.getState().toasts.map((t) => t.title)).toEqual(["Stripe checkout opened in your browser"]);
  });
});
