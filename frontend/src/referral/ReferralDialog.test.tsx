import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { BackendError } from "../backend/client";
import { commands } from "../backend/commands";
import { I18nProvider, translate } from "../i18n";
import binds from "../test/answers/referral_bind.json";
import { FakeBridge, installBridge } from "../test/fake_bridge";
import type { ClipboardService } from "../ui/clipboard";
import { kLeaveMs } from "../ui/useLeaving";
import { createReferralDialogStore } from "./referral_dialog_store";
import { createReferralStore, type ReferralInvitees } from "./referral_store";
import { ReferralDialog } from "./ReferralDialog";

const en = (key: string) => translate("en", key);

const kOwner = { userId: "u1", myReferralCode: "RABC123", invitedBy: null, hasBoundInviter: false, canBind: false };
const kNewcomer = { userId: "u2", myReferralCode: null, invitedBy: null, hasBoundInviter: false, canBind: true };
const kInvitees: ReferralInvitees = {
  inviterUid: "u1",
  invitees: [
    { inviteeId: "7", inviteeName: null, joinedAt: null, bonusToInviter: 1.5, bonusToInvitee: 3 },
    { inviteeId: "8", inviteeName: "Wren", joinedAt: "2026-05-01T00:00:00Z", bonusToInviter: 2, bonusToInvitee: 4 },
    { inviteeId: "9", inviteeName: "Ada", joinedAt: null, bonusToInviter: 0, bonusToInvitee: 0 },
  ],
  inviteeCount: 3,
  totalBonusEarned: 3.456,
};

function setUp(statuses: unknown[], bind: (code: string) => Promise<unknown> = async () => ({ ok: true }), refusingClipboard = false) {
  const dialog = createReferralDialogStore();
  let call = 0;
  const deps = {
    status: vi.fn(async () => statuses[Math.min(call++, statuses.length - 1)]),
    invitees: vi.fn(async () => kInvitees),
    now: () => Date.now(),
  };
  const referrals = createReferralStore(deps);
  const clipboard: ClipboardService = { writeText: vi.fn(async () => ({ ok: true, bytes: 1, backend: "test" })), readText: vi.fn() };
  if (refusingClipboard) vi.mocked(clipboard.writeText).mockResolvedValue({ ok: false, bytes: 0, backend: "none" });
  const openUrl = vi.fn(async (_url: string) => undefined);
  const bindFn = vi.fn(bind);
  render(
    <I18nProvider>
      <ReferralDialog dialog={dialog} referrals={referrals} bind={bindFn} clipboard={clipboard} openUrl={openUrl} />
    </I18nProvider>,
  );
  const open = () => act(async () => dialog.getState().open());
  return { dialog, deps, clipboard, openUrl, bind: bindFn, open };
}

const input = () => screen.getByPlaceholderText(en("referral.bind.placeholder")) as HTMLInputElement;

describe("ReferralDialog", () => {
  it("for a user with a code shows it, asks for invitees after the status, and lists them on demand", async () => {
    const { open, deps, dialog } = setUp([kOwner]);
    await open();
    const head = await screen.findByRole("button", { expanded: false });
    expect(head.textContent).toContain("+$3.46");
    expect(deps.invitees).toHaveBeenCalledTimes(1);
    fireEvent.click(head);
    expect(screen.getByText("User 7")).toBeInTheDocument();
    expect(screen.getByText("+1.50")).toBeInTheDocument();
    act(() => dialog.getState().close());
    await open();
    expect(deps.status).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(en("referral.bind.cta"))).toBeNull();
  });

  it("copies the link through the hidden text area when the clipboard refuses", async () => {
    const { open } = setUp([kOwner], undefined, true);
    document.execCommand = vi.fn(() => true);
    try {
      await open();
      fireEvent.click(await screen.findByRole("button", { name: en("referral.copyLink") }));
      await screen.findByRole("button", { name: en("referral.copied") });
      expect(document.execCommand).toHaveBeenCalledWith("copy");
    } finally {
      delete (document as { execCommand?: unknown }).execCommand;
    }
  });

  it("copies the link, says so for two seconds, and shares with both values encoded", async () => {
    const { open, clipboard, openUrl } = setUp([kOwner]);
    await open();
    fireEvent.click(await screen.findByRole("button", { name: en("referral.copyLink") }));
    await screen.findByRole("button", { name: en("referral.copied") });
    expect(clipboard.writeText).toHaveBeenCalledWith("https://kestrelonhub.app/?ref=RABC123");
    fireEvent.click(screen.getByRole("button", { name: en("referral.share.x") }));
    const url = new URL(String(openUrl.mock.calls[0]?.[0]));
    expect(url.origin + url.pathname).toBe("https://x.com/intent/tweet");
    expect(url.searchParams.get("text")).toBe("Join me on Kestrelon! Use my referral code RABC123 to get +10% bonus on every top-up.");
    expect(url.searchParams.get("url")).toBe("https://kestrelonhub.app/?ref=RABC123");
  });

  it("opens the bind form at once for a newcomer, focused, upper-casing and holding at most 8 characters", async () => {
    const { open } = setUp([kNewcomer]);
    await open();
    await waitFor(() => expect(document.activeElement).toBe(input()));
    fireEvent.change(input(), { target: { value: "abcdefghi" } });
    expect(input().value).toBe("ABCDEFGH");
  });

  it.each([
    [{ kind: "server", status: 404, detail: "no such code" }, "referral.bindErr.invalid_code"],
    [{ kind: "server", status: 400, detail: "you cannot bind your Own code" }, "referral.bindErr.self_code"],
    [{ kind: "server", status: 409, detail: "bound" }, "referral.bindErr.already_bound"],
    ["offline", "referral.bindErr.other"],
  ])("a bind refused with %j shows its message and keeps the input", async (error, key) => {
    const { open } = setUp([kNewcomer], async () => Promise.reject(new BackendError("referral_bind", error)));
    await open();
    fireEvent.change(await screen.findByPlaceholderText(en("referral.bind.placeholder")), { target: { value: "rzz" } });
    fireEvent.click(screen.getByRole("button", { name: en("referral.bind.submit") }));
    expect((await screen.findByRole("alert")).textContent).toBe(en(key));
    expect(input().value).toBe("RZZ");
  });

  // What the app answered to each code against the stand-in (tests/app/recorded_answers_test.cpp),
  // through the page's own command client.
  it.each<[string, string, string]>([
    ["own_code", "rabc123", "referral.bindErr.self_code"],
    ["unknown_code", "zzzz9999", "referral.bindErr.invalid_code"],
    ["typed_with_a_hyphen", "ab-12", "referral.bindErr.invalid_code"],
    ["already_bound", "r1b2", "referral.bindErr.already_bound"],
  ])("the app's refusal (%s) of a code typed as %s shows its message", async (answer, typed, key) => {
    const refusal = (binds as Record<string, { error?: unknown }>)[answer]!;
    expect(refusal.error).toBeDefined();
    const bridge = new FakeBridge({ referral_bind: async () => Promise.reject(refusal.error) });
    installBridge(bridge);
    const { open } = setUp([kNewcomer], (code) => commands.referralBind({ code }));
    await open();
    fireEvent.change(await screen.findByPlaceholderText(en("referral.bind.placeholder")), { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: en("referral.bind.submit") }));
    expect((await screen.findByRole("alert")).textContent).toBe(en(key));
    expect(bridge.calls).toEqual([{ name: "referral_bind", args: { code: typed.toUpperCase() } }]);
  });

  it("binds the trimmed code, cannot be closed meanwhile, then shows the bound inviter", async () => {
    let answer: () => void = () => {};
    const bound = { ...kNewcomer, invitedBy: "agent-9", hasBoundInviter: true, canBind: false };
    const { open, bind, dialog } = setUp([kNewcomer, bound], () => new Promise((resolve) => (answer = () => resolve({ ok: true }))));
    await open();
    fireEvent.change(await screen.findByPlaceholderText(en("referral.bind.placeholder")), { target: { value: " r1b2 " } });
    fireEvent.submit(input().form as HTMLFormElement);
    expect(bind).toHaveBeenCalledWith("R1B2");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(dialog.getState().isOpen).toBe(true);
    expect(screen.getByRole("button", { name: en("referral.close") })).toBeDisabled();
    await act(async () => answer());
    await screen.findByText(`${en("referral.inviter.bound")}${en("referral.inviter.idPrefix")}agent-9${en("referral.inviter.idSuffix")}`);
    expect(screen.queryByPlaceholderText(en("referral.bind.placeholder"))).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(dialog.getState().isOpen).toBe(false);
    // It fades out, hidden and taking no input, then goes.
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.querySelector(".modal-backdrop[data-leaving] .referral")).toBeInTheDocument();
    await act(async () => new Promise((resolve) => setTimeout(resolve, kLeaveMs)));
    expect(document.querySelector(".referral")).toBeNull();
  });

  it("shows an empty body for a user with no code who may not bind", async () => {
    const { open, deps } = setUp([{ ...kNewcomer, canBind: false }]);
    await open();
    await waitFor(() => expect(deps.status).toHaveBeenCalled());
    expect(screen.queryByRole("button", { name: en("referral.copyLink") })).toBeNull();
    expect(screen.queryByText(en("referral.bind.cta"))).toBeNull();
    expect(screen.queryByPlaceholderText(en("referral.bind.placeholder"))).toBeNull();
  });
});
