import { vi } from "vitest";

import type { ClipboardService } from "../ui/clipboard";
import type { WalletDeps } from "../wallet/wallet_deps";

// The wallet's commands answered by the stand-in's records: two wallets, no policy, 2FA
// off. A test replaces what it looks at.
export function fakeWalletDeps(patch: Partial<WalletDeps> = {}): { [K in keyof WalletDeps]: ReturnType<typeof vi.fn> & WalletDeps[K] } {
  const deps: WalletDeps = {
    getAddresses: vi.fn(async () => ({
      containerId: "c1",
      userId: "u1",
      wallets: [
        { chainType: "ethereum", walletAddress: "0x1234567890abcdef1234567890abcdef12345678", status: "active" },
        { chainType: "solana", walletAddress: "So1anaWa11etAddre55", status: "" },
      ],
    })),
    getEvmPortfolio: vi.fn(async () => ({ totalUsdValue: 0, chainList: [] })),
    getEvmTokens: vi.fn(async () => ({ tokens: [] })),
    getSvmPortfolio: vi.fn(async () => ({ totalUsdValue: 0, items: [] })),
    getPolicy: vi.fn(async () => null),
    setPolicy: vi.fn(async () => ({ status: "ok", policyId: "p1", rules: [] })),
    deletePolicy: vi.fn(async () => null),
    exportKey: vi.fn(async () => ({ privateKey: "0xfeedface" })),
    onramp: vi.fn(async () => ({ onrampUrl: "https://onramp.test/s/1" })),
    twoFactorStatus: vi.fn(async () => ({ enabled: false })),
    verifyAction: vi.fn(async () => ({ actionToken: "act_1" })),
    setupTotp: vi.fn(async () => ({ secret: "JBSWY3DPEHPK3PXP", uri: "otpauth://totp/Kestrelon:u1?secret=JBSWY3DPEHPK3PXP" })),
    verifyTotpSetup: vi.fn(async () => ({ success: true, backupCodes: ["AAAA1111", "BBBB2222"] })),
    disableTwoFactor: vi.fn(async () => null),
    openUrl: vi.fn(async () => undefined),
    ...patch,
  };
  return deps as ReturnType<typeof fakeWalletDeps>;
}

// A clipboard that holds what was last written; `held.text` can be changed from outside.
export function heldClipboard(ok = true): { held: { text: string }; clipboard: ClipboardService } {
  const held = { text: "" };
  const clipboard: ClipboardService = {
    writeText: vi.fn(async (text: string) => {
      if (ok) held.text = text;
      return { ok, bytes: text.length, backend: "test" };
    }),
    readText: vi.fn(async () => held.text),
  };
  return { held, clipboard };
}
