import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { BackendError } from "../backend/client";
import { I18nProvider, translate } from "../i18n";
import { fakeWalletDeps } from "../test/fake_wallet_deps";
import type { ClipboardService } from "../ui/clipboard";
import { AgentWalletDialog, kWalletRetryMs } from "./AgentWalletDialog";
import { kPolicyTokenLifetimeMs } from "./useApprovalPolicy";
import { createWalletDialogStore } from "./wallet_dialog_store";

const en = (key: string) => translate("en", key);
const settle = (ms = 0) => act(async () => vi.advanceTimersByTimeAsync(ms));
const clipboard: ClipboardService = {
  writeText: vi.fn(async (text: string) => ({ ok: true, bytes: text.length, backend: "test" })),
  readText: vi.fn(async () => ""),
};
const oneWallet = { wallets: [{ chainType: "ethereum", walletAddress: "0xabc", status: "" }] };
const twoWallets = {
  wallets: [...oneWallet.wallets, { chainType: "solana", walletAddress: "So1", status: "" }],
};

function mount(deps = fakeWalletDeps(), clock = { now: 1_000_000 }) {
  const store = createWalletDialogStore();
  render(
    <I18nProvider>
      <AgentWalletDialog store={store} deps={deps} clipboard={clipboard} now={() => clock.now} />
    </I18nProvider>,
  );
  act(() => store.getState().open());
  return { store, deps, clock };
}

const policySwitch = () => screen.getByRole("switch", { name: en("wallet.requireApproval") });
const typeCode = (code: string) => fireEvent.change(document.querySelector(".verify .code-input__box")!, { target: { value: code } });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the wallet list", () => {
  it("asks again every 3 s while one wallet is listed and shows the second once it comes", async () => {
    const getAddresses = vi.fn().mockResolvedValueOnce(oneWallet).mockResolvedValueOnce(oneWallet).mockResolvedValue(twoWallets);
    mount(fakeWalletDeps({ getAddresses }));
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: /SVM/ }));
    expect(document.querySelector(".wallet-panel")).toBeNull();
    await settle(kWalletRetryMs);
    await settle(kWalletRetryMs);
    expect(getAddresses).toHaveBeenCalledTimes(3);
    expect(document.querySelector(".wallet-panel[data-chain=solana]")).not.toBeNull();
    await settle(kWalletRetryMs * 3);
    expect(getAddresses).toHaveBeenCalledTimes(3);
  });

  it("stops after six calls in all and says which wallet is missing", async () => {
    const getAddresses = vi.fn(async () => oneWallet);
    mount(fakeWalletDeps({ getAddresses }));
    await settle(kWalletRetryMs * 10);
    expect(getAddresses).toHaveBeenCalledTimes(6);
    fireEvent.click(screen.getByRole("tab", { name: /SVM/ }));
    expect(screen.getByText(en("wallet.noWallet"))).toBeInTheDocument();
  });

  it("a failure shows its error with Retry; closing ends the loop", async () => {
    const getAddresses = vi.fn().mockRejectedValueOnce({ kind: "network" }).mockResolvedValue(twoWallets);
    const { store } = mount(fakeWalletDeps({ getAddresses }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent(en("wallet.loadFailed"));
    fireEvent.click(screen.getByRole("button", { name: en("error.retry") }));
    await settle();
    expect(document.querySelector(".wallet-panel[data-chain=ethereum]")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(store.getState().isOpen).toBe(false);
    await settle(kWalletRetryMs * 10);
    expect(getAddresses).toHaveBeenCalledTimes(2);
  });
});

describe("the approval policy switch", () => {
  it("asks for a code once within 4.5 minutes and again after", async () => {
    const deps = fakeWalletDeps({ twoFactorStatus: vi.fn(async () => ({ enabled: true })) });
    const { clock } = mount(deps);
    await settle();
    fireEvent.click(policySwitch());
    await settle();
    typeCode("123456");
    await settle();
    expect(deps.verifyAction).toHaveBeenCalledWith("123456");
    expect(deps.setPolicy).toHaveBeenCalledWith("ethereum", "act_1");
    expect(policySwitch()).toHaveAttribute("aria-checked", "true");

    clock.now += kPolicyTokenLifetimeMs - 1;
    fireEvent.click(policySwitch());
    await settle();
    expect(deps.deletePolicy).toHaveBeenCalledWith("ethereum", "act_1");
    expect(document.querySelector(".verify")).toBeNull();

    clock.now += 1;
    fireEvent.click(policySwitch());
    await settle();
    expect(document.querySelector(".verify")).not.toBeNull();
    expect(deps.verifyAction).toHaveBeenCalledTimes(1);
  });

  it("drops a kept token the service refuses and asks for a new code at once", async () => {
    const refusal = new BackendError("wallet_delete_policy", { kind: "server", status: 403, detail: "action token expired" });
    const deps = fakeWalletDeps({
      twoFactorStatus: vi.fn(async () => ({ enabled: true })),
      verifyAction: vi.fn().mockResolvedValueOnce({ actionToken: "act_1" }).mockResolvedValue({ actionToken: "act_2" }),
      deletePolicy: vi.fn().mockRejectedValueOnce(refusal).mockResolvedValue(null),
    });
    mount(deps);
    await settle();
    fireEvent.click(policySwitch());
    await settle();
    typeCode("111111");
    await settle();
    expect(policySwitch()).toHaveAttribute("aria-checked", "true");

    fireEvent.click(policySwitch());
    await settle();
    expect(deps.deletePolicy).toHaveBeenLastCalledWith("ethereum", "act_1");
    expect(document.querySelector(".verify")).toHaveTextContent(en("wallet.policyTokenRefused"));
    typeCode("222222");
    await settle();
    expect(deps.deletePolicy).toHaveBeenLastCalledWith("ethereum", "act_2");
    expect(policySwitch()).toHaveAttribute("aria-checked", "false");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("never sends a refused token again, also one that was fresh", async () => {
    const refusal = new BackendError("wallet_set_policy", { kind: "server", status: 403, detail: "forbidden" });
    const deps = fakeWalletDeps({
      twoFactorStatus: vi.fn(async () => ({ enabled: true })),
      setPolicy: vi.fn().mockRejectedValue(refusal),
    });
    mount(deps);
    await settle();
    fireEvent.click(policySwitch());
    await settle();
    typeCode("111111");
    await settle();
    expect(deps.setPolicy).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".verify")).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent(en("wallet.policyChangeFailed"));

    fireEvent.click(policySwitch());
    await settle();
    expect(deps.setPolicy).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".verify")).not.toBeNull();
  });

  it("with 2FA off never asks and sends an empty token", async () => {
    const deps = mount().deps;
    await settle();
    fireEvent.click(policySwitch());
    await settle();
    expect(document.querySelector(".verify")).toBeNull();
    expect(deps.setPolicy).toHaveBeenCalledWith("ethereum", "");
  });

  it("a refused change keeps the switch and offers Retry; a failed read shows off with Retry", async () => {
    const deps = fakeWalletDeps({
      getPolicy: vi.fn().mockRejectedValueOnce("down").mockResolvedValue({ enabled: true }),
      deletePolicy: vi.fn().mockRejectedValueOnce({ kind: "server", status: 403 }).mockResolvedValue(null),
    });
    mount(deps);
    await settle();
    expect(policySwitch()).toHaveAttribute("aria-checked", "false");
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: en("error.retry") }));
    await settle();
    expect(policySwitch()).toHaveAttribute("aria-checked", "true");

    fireEvent.click(policySwitch());
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent(en("wallet.policyChangeFailed"));
    expect(policySwitch()).toHaveAttribute("aria-checked", "true");
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: en("error.retry") }));
    await settle();
    expect(policySwitch()).toHaveAttribute("aria-checked", "false");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the wallet panel", () => {
  it("funds the EVM wallet with 20 dollars on base and opens the session in the browser", async () => {
    const deps = mount().deps;
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.fundWithCoinbase") }));
    fireEvent.click(screen.getByRole("button", { name: en("wallet.continue") }));
    await settle();
    expect(deps.onramp).toHaveBeenCalledWith(20, "0x1234567890abcdef1234567890abcdef12345678", "base");
    expect(deps.openUrl).toHaveBeenCalledWith("https://onramp.test/s/1");
    expect(screen.getByRole("button", { name: en("wallet.fundWithCoinbase") })).toBeInTheDocument();
  });

  it("a funding failure keeps the panel open with its error, and Continue tries again", async () => {
    const deps = fakeWalletDeps({ onramp: vi.fn().mockRejectedValueOnce("down").mockResolvedValueOnce({}) });
    mount(deps);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.fundWithCoinbase") }));
    fireEvent.click(screen.getByRole("button", { name: "$50" }));
    fireEvent.click(screen.getByRole("button", { name: en("wallet.continue") }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent(en("wallet.onrampFailed"));
    expect(screen.queryByRole("button", { name: en("error.retry") })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: en("wallet.continue") }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent(en("wallet.onrampNoUrl"));
    expect(deps.onramp).toHaveBeenLastCalledWith(50, expect.any(String), "base");
    expect(deps.openUrl).not.toHaveBeenCalled();
  });

  it("expands the network card's 28 chain chips, each a logo and its name", async () => {
    mount();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /28 chains/ }));
    const chips = [...document.querySelectorAll(".wallet-chip")];
    expect(chips).toHaveLength(28);
    const withoutLogo = chips.filter((chip) => !chip.querySelector("img")?.getAttribute("src")?.startsWith("data:image/svg+xml,"));
    // The icon set holds no logo of these two.
    expect(withoutLogo.map((chip) => chip.textContent)).toEqual(["MMorph", "SStory"]);
    // Each its own but opBNB, which carries BNB Chain's mark.
    const logos = chips.flatMap((chip) => chip.querySelector("img")?.getAttribute("src") ?? []);
    expect(new Set(logos).size).toBe(logos.length - 1);
  });

  it("shows the EVM total and a chain's tokens, and a portfolio failure offers Retry", async () => {
    const deps = fakeWalletDeps({
      getEvmPortfolio: vi
        .fn()
        .mockRejectedValueOnce("down")
        .mockResolvedValue({ totalUsdValue: 0, chainList: [{ id: "1", name: "Ethereum", usdValue: 12 }] }),
      getEvmTokens: vi.fn(async () => ({ tokens: [{ address: "0x0", symbol: "ETH", amount: 1.5, usdValue: 12 }] })),
    });
    mount(deps);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en("error.retry") }));
    await settle();
    expect(screen.getByText("$0.00")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Ethereum/ }));
    await settle();
    expect(deps.getEvmTokens).toHaveBeenCalledWith("1");
    expect(screen.getByText("1.5000")).toBeInTheDocument();
    expect(screen.getByText("0x12345678…345678")).toBeInTheDocument();
  });
});
