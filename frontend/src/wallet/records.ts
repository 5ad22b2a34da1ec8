// The wallet, two-factor and routing-rules records as the backend answers them. Each
// reader takes the command's unknown result and keeps only the fields the screens read;
// a field of the wrong type reads as its default, so a short record never throws.

type Fields = Record<string, unknown>;

const fields = (value: unknown): Fields =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : {};
const text = (value: unknown): string => (typeof value === "string" ? value : "");
const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export type ChainType = "ethereum" | "solana";

export interface WalletRecord {
  chainType: string;
  walletAddress: string;
  status: string;
}

export function readWallets(value: unknown): WalletRecord[] {
  return list(fields(value).wallets).map((entry) => {
    const w = fields(entry);
    return { chainType: text(w.chainType), walletAddress: text(w.walletAddress), status: text(w.status) };
  });
}

export interface EvmChainRow {
  id: string;
  name: string;
  usdValue: number;
}

export interface EvmPortfolio {
  totalUsdValue: number;
  chainList: EvmChainRow[];
}

export function readEvmPortfolio(value: unknown): EvmPortfolio {
  const p = fields(value);
  return {
    totalUsdValue: num(p.totalUsdValue),
    chainList: list(p.chainList).map((entry) => {
      const c = fields(entry);
      return { id: text(c.id), name: text(c.name), usdValue: num(c.usdValue) };
    }),
  };
}

// One holding line: an EVM token (its `amount`) or a Solana item (its `balance`).
export interface Holding {
  address: string;
  symbol: string;
  amount: number;
  usdValue: number;
}

export function readEvmTokens(value: unknown): Holding[] {
  return list(fields(value).tokens).map((entry) => {
    const t = fields(entry);
    return { address: text(t.address), symbol: text(t.symbol), amount: num(t.amount), usdValue: num(t.usdValue) };
  });
}

export interface SvmPortfolio {
  totalUsdValue: number;
  items: Holding[];
}

export function readSvmPortfolio(value: unknown): SvmPortfolio {
  const p = fields(value);
  return {
    totalUsdValue: num(p.totalUsdValue),
    items: list(p.items).map((entry) => {
      const t = fields(entry);
      return { address: text(t.address), symbol: text(t.symbol), amount: num(t.balance), usdValue: num(t.usdValue) };
    }),
  };
}

// A null result (no policy) and a policy whose `enabled` is not true are both off.
export function readPolicyEnabled(value: unknown): boolean {
  return fields(value).enabled === true;
}

export const readEnabled = (value: unknown): boolean => fields(value).enabled === true;
export const readActionToken = (value: unknown): string => text(fields(value).actionToken);
export const readPrivateKey = (value: unknown): string => text(fields(value).privateKey);
export const readOnrampUrl = (value: unknown): string => text(fields(value).onrampUrl);

export interface TotpSetup {
  secret: string;
  uri: string;
}

export function readTotpSetup(value: unknown): TotpSetup {
  const s = fields(value);
  return { secret: text(s.secret), uri: text(s.uri) };
}

export function readBackupCodes(value: unknown): string[] {
  return list(fields(value).backupCodes).filter((code): code is string => typeof code === "string");
}

// The routing-rules records. The backend writes them to the page with camelCase keys
// (needsAttention, releaseNote, noChange, appliedRelease), like its other records.
export interface ReleaseNote {
  timestamp: string | null;
  language: string;
  summary: string;
}

export interface RulesStatus {
  needsAttention: boolean;
  dismissed: boolean;
  releaseNote: ReleaseNote;
}

export interface RulesReplaceReply {
  noChange: boolean;
  appliedRelease: ReleaseNote;
}

function readReleaseNote(value: unknown): ReleaseNote {
  const n = fields(value);
  return { timestamp: typeof n.timestamp === "string" ? n.timestamp : null, language: text(n.language), summary: text(n.summary) };
}

export function readRulesStatus(value: unknown): RulesStatus {
  const s = fields(value);
  return { needsAttention: s.needsAttention === true, dismissed: s.dismissed === true, releaseNote: readReleaseNote(s.releaseNote) };
}

export function readRulesReplace(value: unknown): RulesReplaceReply {
  const r = fields(value);
  return { noChange: r.noChange === true, appliedRelease: readReleaseNote(r.appliedRelease) };
}
