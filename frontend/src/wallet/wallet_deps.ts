import { commands } from "../backend/commands";
import { pagePlatform } from "../shell/page_platform";

// The commands the wallet and two-factor screens call, as one table the tests replace.
export interface WalletDeps {
  getAddresses(): Promise<unknown>;
  getEvmPortfolio(): Promise<unknown>;
  getEvmTokens(chainId: string): Promise<unknown>;
  getSvmPortfolio(): Promise<unknown>;
  getPolicy(chainType: string): Promise<unknown>;
  setPolicy(chainType: string, actionToken: string): Promise<unknown>;
  deletePolicy(chainType: string, actionToken: string): Promise<unknown>;
  exportKey(chainType: string, actionToken: string): Promise<unknown>;
  onramp(amountUsd: number, destinationAddress: string, network: string): Promise<unknown>;
  twoFactorStatus(): Promise<unknown>;
  verifyAction(code: string): Promise<unknown>;
  setupTotp(): Promise<unknown>;
  verifyTotpSetup(code: string): Promise<unknown>;
  disableTwoFactor(code: string): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
}

export const liveWalletDeps: WalletDeps = {
  getAddresses: () => commands.walletGetAddresses(),
  getEvmPortfolio: () => commands.walletGetEvmPortfolio(),
  getEvmTokens: (chainId) => commands.walletGetEvmTokens({ chainId }),
  getSvmPortfolio: () => commands.walletGetSvmPortfolio(),
  getPolicy: (chainType) => commands.walletGetPolicy({ chainType }),
  setPolicy: (chainType, actionToken) => commands.walletSetPolicy({ chainType, actionToken }),
  deletePolicy: (chainType, actionToken) => commands.walletDeletePolicy({ chainType, actionToken }),
  exportKey: (chainType, actionToken) => commands.walletExportKey({ chainType, actionToken }),
  onramp: (amountUsd, destinationAddress, network) => commands.walletCoinbaseOnramp({ amountUsd, destinationAddress, network }),
  twoFactorStatus: () => commands.wallet2faStatus(),
  verifyAction: (code) => commands.walletVerify2fa({ code }),
  setupTotp: () => commands.wallet2faSetupTotp(),
  verifyTotpSetup: (code) => commands.wallet2faVerifyTotp({ code }),
  disableTwoFactor: (code) => commands.wallet2faDisable({ code }),
  openUrl: (url) => pagePlatform.openUrl(url),
};
