// The networks the Crypto tab takes USDC on, in the order offered; the first is the
// default. The two deposit addresses (one for every EVM network, one for Solana) are
// settings of the build (app/context/CMakeLists.txt); a build without them shows no
// address to send to.

export type NetworkType = "evm" | "solana";

export interface DepositNetwork {
  id: string;
  name: string;
  chainId: number | "solana";
  type: NetworkType;
  explorer: string;
}

export const kDepositNetworks: readonly DepositNetwork[] = [
  { id: "ethereum", name: "Ethereum", chainId: 1, type: "evm", explorer: "https://etherscan.io" },
  { id: "base", name: "Base", chainId: 8453, type: "evm", explorer: "https://basescan.org" },
  { id: "arbitrum", name: "Arbitrum", chainId: 42161, type: "evm", explorer: "https://arbiscan.io" },
  { id: "optimism", name: "Optimism", chainId: 10, type: "evm", explorer: "https://optimistic.etherscan.io" },
  { id: "bnb", name: "BNB Chain", chainId: 56, type: "evm", explorer: "https://bscscan.com" },
  { id: "solana", name: "Solana", chainId: "solana", type: "solana", explorer: "https://solscan.io" },
];

export const kDepositAddresses: Record<NetworkType, string> = {
  evm: import.meta.env.VITE_KESTRELON_EVM_DEPOSIT_ADDRESS ?? "",
  solana: import.meta.env.VITE_KESTRELON_SOLANA_DEPOSIT_ADDRESS ?? "",
};

// The network a stored chain names, by id or display name in any case.
export function networkOf(chain: string): DepositNetwork | null {
  const wanted = chain.trim().toLowerCase();
  return kDepositNetworks.find((n) => n.id === wanted || n.name.toLowerCase() === wanted) ?? null;
}

export function explorerTxUrl(network: DepositNetwork, hash: string): string {
  return `${network.explorer.replace(/\/+$/, "")}/tx/${encodeURIComponent(hash)}`;
}

// "0x12ab34cd…9f8e7d" style: the first `head` and last `tail` characters.
export function shortHash(hash: string, head: number, tail: number): string {
  return hash.length <= head + tail ? hash : `${hash.slice(0, head)}…${hash.slice(-tail)}`;
}
