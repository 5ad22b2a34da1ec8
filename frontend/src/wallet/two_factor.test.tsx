import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { fakeWalletDeps, heldClipboard } from "../test/fake_wallet_deps";
import type { ClipboardService } from "../ui/clipboard";
import { CodeInput } from "./CodeInput";
import { SecurityPane } from "./SecurityPane";
import { TwoFactorSetupDialog, type TwoFactorMode } from "./TwoFactorSetupDialog";

const en = (key: string) => translate("en", key);
const boxes = () => screen.getAllByRole("textbox").filter((el) => el.classList.contains("code-input__box")) as HTMLInputElement[];
const flush = () => act(async () => {});
const typeCode = (code: string) => fireEvent.change(boxes()[0]!, { target: { value: code } });

afterEach(() => vi.useRealTimers());

describe("CodeInput", () => {
  function Harness({ onComplete }: { onComplete: (code: string) => void }) {
    const [reset, setReset] = useState(0);
    return (
      <>
        <CodeInput onComplete={onComplete} resetKey={reset} />
        <button type="button" onClick={() => setReset((n) => n + 1)}>
          reset
        </button>
      </>
    );
  }

  it("reports a pasted code once, and again only after a reset that clears and focuses the first box", () => {
    const onComplete = vi.fn();
    render(<Harness onComplete={onComplete} />);
    fireEvent.paste(boxes()[3]!, { clipboardData: { getData: () => "12 3-456" } });
    expect(boxes().map((b) => b.value).join("")).toBe("123456");
    expect(onComplete).toHaveBeenCalledExactlyOnceWith("123456");

    fireEvent.change(boxes()[5]!, { target: { value: "7" } });
    expect(onComplete).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByText("reset"));
    expect(boxes().every((b) => b.value === "")).toBe(true);
    expect(document.activeElement).toBe(boxes()[0]);
    for (const [i, digit] of [..."654321"].entries()) fireEvent.change(boxes()[i]!, { target: { value: digit } });
    expect(onComplete).toHaveBeenLastCalledWith("654321");
    expect(document.activeElement).toBe(boxes()[5]);
  });

  it("a paste without digits changes nothing", () => {
    const onComplete = vi.fn();
    render(<Harness onComplete={onComplete} />);
    fireEvent.change(boxes()[0]!, { target: { value: "4" } });
    fireEvent.paste(boxes()[0]!, { clipboardData: { getData: () => "abc" } });
    expect(boxes().map((b) => b.value)).toEqual(["4", "", "", "", "", ""]);
  });
});

describe("TwoFactorSetupDialog", () => {
  function open(mode: TwoFactorMode, deps = fakeWalletDeps(), clipboard?: ClipboardService) {
    const onClose = vi.fn();
    const onCompleted = vi.fn();
    render(
      <I18nProvider>
        <TwoFactorSetupDialog open mode={mode} onClose={onClose} onCompleted={onCompleted} deps={deps} {...(clipboard ? { clipboard } : {})} />
      </I18nProvider>,
    );
    return { deps, onClose, onCompleted };
  }

  it("sets up: key as QR and text, a wrong code keeps the dialog with its message, the right one shows the backup codes", async () => {
    const deps = fakeWalletDeps({
      verifyTotpSetup: vi
        .fn()
        .mockRejectedValueOnce({ kind: "server", status: 400, detail: "invalid verification code" })
        .mockResolvedValueOnce({ success: true, backupCodes: ["AAAA1111", "BBBB2222"] }),
    });
    const { onClose, onCompleted } = open("setup", deps);
    await flush();
    expect(screen.getByText("JBSWY3DPEHPK3PXP")).toBeInTheDocument();
    const firstStep = screen.getAllByRole("listitem")[0]!;
    expect(firstStep).toHaveTextContent(en("wallet.stepDownload"));
    expect([...firstStep.querySelectorAll("strong")].map((name) => name.textContent)).toEqual(["Google Authenticator", "Microsoft Authenticator", "Authy"]);
    expect(screen.getByRole("img", { name: en("wallet.scanQrDesc") }).querySelector("path")?.getAttribute("d")).toMatch(/^M/);

    fireEvent.click(screen.getByRole("button", { name: en("wallet.next") }));
    typeCode("111111");
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(en("wallet.2faError"));
    expect(boxes().every((b) => b.value === "")).toBe(true);
    expect(onClose).not.toHaveBeenCalled();

    typeCode("222222");
    await flush();
    expect(deps.verifyTotpSetup).toHaveBeenLastCalledWith("222222");
    expect(screen.getByText("AAAA1111")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.done") }));
    expect(onClose).toHaveBeenCalledOnce();
    expect(onCompleted).toHaveBeenCalledOnce();
  });

  it("with 2FA already on, asks for a code with the message and never starts a set-up", async () => {
    const deps = fakeWalletDeps({ twoFactorStatus: vi.fn(async () => ({ enabled: true })) });
    open("setup", deps);
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(en("wallet.2faAlreadyEnabled"));
    expect(boxes()).toHaveLength(6);
    expect(screen.queryByRole("img")).toBeNull();
    expect(deps.setupTotp).not.toHaveBeenCalled();
  });

  it("a failed start shows its error with Retry, which starts again", async () => {
    const deps = fakeWalletDeps({
      setupTotp: vi.fn().mockRejectedValueOnce({ kind: "network", detail: "down" }).mockResolvedValueOnce({ secret: "KEY2", uri: "otpauth://totp/x?secret=KEY2" }),
    });
    open("setup", deps);
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(en("wallet.2faSetupFailed"));
    fireEvent.click(screen.getByRole("button", { name: en("error.retry") }));
    await flush();
    expect(screen.getByText("KEY2")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("switches off with a backup code typed in lower case, then closes as completed", async () => {
    vi.useFakeTimers();
    const { deps, onClose, onCompleted } = open("disable");
    expect(screen.getByText(en("wallet.disableRisk1"))).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.useBackupCode") }));
    const field = screen.getByPlaceholderText("XXXXXXXX") as HTMLInputElement;
    act(() => vi.advanceTimersByTime(100));
    expect(document.activeElement).toBe(field);
    const verify = screen.getByRole("button", { name: en("wallet.verify") });
    fireEvent.change(field, { target: { value: "abcd-" } });
    expect([field.value, (verify as HTMLButtonElement).disabled]).toEqual(["ABCD", true]);
    fireEvent.change(field, { target: { value: "abcd-12 345" } });
    expect(field.value).toBe("ABCD1234");
    fireEvent.keyDown(field, { key: "Enter" });
    await act(async () => {});
    expect(deps.disableTwoFactor).toHaveBeenCalledExactlyOnceWith("ABCD1234");
    expect([onClose.mock.calls.length, onCompleted.mock.calls.length]).toEqual([1, 1]);
  });

  it("copies the backup codes and takes them off the clipboard a minute later", async () => {
    vi.useFakeTimers();
    const { held, clipboard } = heldClipboard();
    open("setup", fakeWalletDeps(), clipboard);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.next") }));
    typeCode("123456");
    await flush();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("wallet.copyCodes") })));
    expect(held.text).toBe("AAAA1111\nBBBB2222");
    expect(screen.getByRole("button", { name: en("ctxMenu.copied") })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(held.text).toBe("");
  });
});

describe("SecurityPane", () => {
  const mount = (deps = fakeWalletDeps()) => {
    render(
      <I18nProvider>
        <SecurityPane deps={deps} />
      </I18nProvider>,
    );
    return deps;
  };
  const settle = () => act(async () => vi.advanceTimersByTimeAsync(0));

  it("an unreadable status offers Check status, which checks again", async () => {
    vi.useFakeTimers();
    const deps = mount(fakeWalletDeps({ twoFactorStatus: vi.fn().mockRejectedValueOnce("down").mockResolvedValueOnce({ enabled: true }) }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.check2fa") }));
    await settle();
    expect(screen.getByText(en("wallet.2faEnabled"))).toBeInTheDocument();
    expect(deps.twoFactorStatus).toHaveBeenCalledTimes(2);
  });

  it("closing the set-up after the codes checks nothing; Done checks again and shows it on", async () => {
    vi.useFakeTimers();
    let on = false;
    const deps = mount(fakeWalletDeps({ twoFactorStatus: vi.fn(async () => ({ enabled: on })) }));
    await settle();
    const setUp = async () => {
      fireEvent.click(screen.getByRole("button", { name: en("wallet.setup2fa") }));
      await settle();
      fireEvent.click(screen.getByRole("button", { name: en("wallet.next") }));
      typeCode("123456");
      await settle();
    };
    await setUp();
    const checks = deps.twoFactorStatus.mock.calls.length;
    fireEvent.click(screen.getByRole("button", { name: en("account.close") }));
    expect(screen.getByRole("button", { name: en("wallet.setup2fa") })).toBeInTheDocument();
    expect(deps.twoFactorStatus).toHaveBeenCalledTimes(checks);

    await setUp();
    on = true;
    fireEvent.click(screen.getByRole("button", { name: en("wallet.done") }));
    await settle();
    expect(screen.getByRole("switch", { name: en("wallet.disable2fa") })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("switch"));
    expect(screen.getByText(en("wallet.enterCodeToDisable"))).toBeInTheDocument();
  });
});
