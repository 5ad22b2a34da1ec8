import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore } from "zustand/vanilla";

import { I18nProvider, translate } from "../i18n";
import type { SessionStore } from "../session/session_store";
import { createToastQueue } from "../ui/toast_queue";
import { RoutingRulesSlot } from "./RoutingRulesBanner";
import { kRulesFirstCheckMs, type RulesDeps } from "./useRoutingRulesCheck";

const en = (key: string) => translate("en", key);
const settle = (ms = 0) => act(async () => vi.advanceTimersByTimeAsync(ms));

// The records as the backend writes them to the page.
const status = (patch: object = {}) => ({
  currentHash: "rules-2026-01",
  latestHash: "rules-2026-02",
  needsAttention: true,
  dismissed: false,
  releaseNote: { timestamp: "2026-02-01T00:00:00Z", language: "en", summary: "Cheaper models take lookups." },
  ...patch,
});
const replaced = (noChange: boolean) => ({
  success: true,
  noChange,
  currentHash: "rules-2026-02",
  latestHash: "rules-2026-02",
  archivedTo: null,
  appliedRelease: { timestamp: null, language: "en", summary: "Applied note." },
});

function signedIn(): SessionStore {
  return createStore(() => ({ snapshot: { has_session: true } })) as unknown as SessionStore;
}

function mount(patch: Partial<RulesDeps> = {}) {
  const deps: RulesDeps = {
    status: vi.fn(async () => status()),
    dismiss: vi.fn(async () => null),
    replace: vi.fn(async () => replaced(false)),
    ...patch,
  };
  const toasts = createToastQueue();
  render(
    <I18nProvider>
      <RoutingRulesSlot deps={deps} session={signedIn()} toasts={toasts} />
    </I18nProvider>,
  );
  return { deps, toasts };
}

const banner = () => screen.queryByRole("button", { name: new RegExp(en("cadenzo.updateAvailable")) });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the routing-rules offer", () => {
  it("shows about 5 s after the view, with the release note in the confirmation", async () => {
    const { deps } = mount();
    await settle(kRulesFirstCheckMs - 1);
    expect(deps.status).not.toHaveBeenCalled();
    await settle(1);
    fireEvent.click(banner()!);
    expect(screen.getByRole("dialog")).toHaveTextContent("Cheaper models take lookups.");
  });

  it.each([
    ["dismissed", { dismissed: true }],
    ["up to date", { needsAttention: false }],
  ])("shows nothing for a template already %s", async (_, patch) => {
    mount({ status: vi.fn(async () => status(patch)) });
    await settle(kRulesFirstCheckMs);
    expect(banner()).toBeNull();
  });

  it("cancelling dismisses once and hides the banner for this view", async () => {
    const { deps } = mount();
    await settle(kRulesFirstCheckMs);
    fireEvent.click(banner()!);
    fireEvent.click(screen.getByRole("button", { name: en("cadenzo.cancel") }));
    expect(deps.dismiss).toHaveBeenCalledOnce();
    expect(banner()).toBeNull();
    await settle(86_400_000);
    expect(deps.status).toHaveBeenCalledTimes(2);
    expect(banner()).toBeNull();
  });

  it.each([
    ["a replacement", vi.fn(async () => replaced(false)), { status: "success", title: "cadenzo.rulesUpdated", description: "Applied note." }, false],
    ["no change", vi.fn(async () => replaced(true)), { status: "success", title: "cadenzo.alreadyUpToDate" }, false],
    ["a failure", vi.fn(async () => Promise.reject("down")), { status: "error", title: "cadenzo.updateFailed" }, true],
  ])("Update with %s tells the user so", async (_, replace, toast, bannerStays) => {
    const { toasts } = mount({ replace });
    await settle(kRulesFirstCheckMs);
    fireEvent.click(banner()!);
    fireEvent.click(screen.getByRole("button", { name: en("cadenzo.update") }));
    await settle();
    expect(toasts.getState().toasts).toMatchObject([{ ...toast, title: en(toast.title) }]);
    expect(banner() !== null).toBe(bannerStays);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
