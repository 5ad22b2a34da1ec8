import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { fakeWalletDeps, heldClipboard } from "../test/fake_wallet_deps";
import type { ClipboardService } from "../ui/clipboard";
import { kKeyWarnings, PrivateKeyBackupDialog } from "./PrivateKeyBackupDialog";

const en = (key: string) => translate("en", key);
const settle = (ms = 0) => act(async () => vi.advanceTimersByTimeAsync(ms));
const nextButton = () => document.querySelector(".key-backup__next") as HTMLButtonElement;

function mount(deps = fakeWalletDeps(), clipboard?: ClipboardService) {
  const onClose = vi.fn();
  const view = render(
    <I18nProvider>
      <PrivateKeyBackupDialog open chainType="ethereum" onClose={onClose} deps={deps} {...(clipboard ? { clipboard } : {})} />
    </I18nProvider>,
  );
  return { deps, onClose, view };
}

// Each warning holds its button for three seconds, counting down.
async function throughWarnings() {
  for (const [index] of kKeyWarnings.entries()) {
    expect([nextButton().textContent, nextButton().disabled]).toEqual(["3s", true]);
    await settle(1000);
    expect(nextButton().textContent).toBe("2s");
    await settle(2000);
    expect(nextButton().disabled).toBe(false);
    expect(nextButton().textContent).toBe(en(index === kKeyWarnings.length - 1 ? "wallet.continue" : "wallet.next"));
    fireEvent.click(nextButton());
    await settle();
  }
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Each test walks the three timed warnings; a busy machine renders them slowly.
describe("the private-key backup", () => {
  it("with 2FA off asks to set it up, and closes once the set-up completes", async () => {
    const { onClose } = mount();
    await throughWarnings();
    expect(screen.getByText(en("wallet.securityRequired"))).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.setup2faNow") }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.next") }));
    fireEvent.change(document.querySelector(".twofa .code-input__box")!, { target: { value: "123456" } });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.done") }));
    expect(onClose).toHaveBeenCalled();
  });

  it("verifies anew, shows the key blurred until revealed, and keeps it out of storage", async () => {
    const deps = fakeWalletDeps({ twoFactorStatus: vi.fn(async () => ({ enabled: true })), exportKey: vi.fn(async () => ({ privateKey: "0xsecretkey" })) });
    mount(deps);
    await throughWarnings();
    fireEvent.change(document.querySelector(".verify .code-input__box")!, { target: { value: "654321" } });
    await settle();
    expect(deps.exportKey).toHaveBeenCalledExactlyOnceWith("ethereum", "act_1");
    const key = document.querySelector(".key-backup__key")!;
    expect(key).toHaveTextContent("0xsecretkey");
    expect(key).not.toHaveAttribute("data-revealed");
    fireEvent.click(screen.getByRole("button", { name: en("wallet.showKey") }));
    expect(key).toHaveAttribute("data-revealed");
    const stored = JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });
    expect(stored).not.toContain("0xsecretkey");
  });

  it("closing the verification returns to the last warning with a new countdown", async () => {
    mount(fakeWalletDeps({ twoFactorStatus: vi.fn(async () => ({ enabled: true })) }));
    await throughWarnings();
    fireEvent.click(document.querySelector(".verify")!.querySelector("button[aria-label='Close']")!);
    await settle();
    expect(screen.getByText(en(kKeyWarnings[2]!.titleKey))).toBeInTheDocument();
    expect([nextButton().textContent, nextButton().disabled]).toEqual(["3s", true]);
  });

  it.each([
    ["a failed status check", { twoFactorStatus: vi.fn().mockRejectedValueOnce("down").mockResolvedValue({ enabled: true }) }, "wallet.2faCheckFailed"],
    ["a failed export", { twoFactorStatus: vi.fn(async () => ({ enabled: true })), exportKey: vi.fn().mockRejectedValueOnce("down").mockResolvedValue({ privateKey: "0xk" }) }, "wallet.exportFailed"],
  ])("%s shows its error with Retry instead of closing", async (_, patch, message) => {
    const { onClose, deps } = mount(fakeWalletDeps(patch));
    await throughWarnings();
    if (message === "wallet.exportFailed") {
      fireEvent.change(document.querySelector(".verify .code-input__box")!, { target: { value: "111111" } });
      await settle();
    }
    expect(screen.getByRole("alert")).toHaveTextContent(en(message));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: en("error.retry") }));
    await settle();
    fireEvent.change(document.querySelector(".verify .code-input__box")!, { target: { value: "222222" } });
    await settle();
    expect(document.querySelector(".key-backup__key")?.textContent).toMatch(/^0x/);
    expect(deps.verifyAction).toHaveBeenLastCalledWith("222222");
  });

  it("a copied key leaves the clipboard after a minute", async () => {
    const { held, clipboard } = heldClipboard();
    mount(fakeWalletDeps({ twoFactorStatus: vi.fn(async () => ({ enabled: true })) }), clipboard);
    await throughWarnings();
    fireEvent.change(document.querySelector(".verify .code-input__box")!, { target: { value: "654321" } });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en("ctxMenu.copy") }));
    await settle();
    expect(held.text).toBe("0xfeedface");
    await settle(60_000);
    expect(held.text).toBe("");
  });
});
