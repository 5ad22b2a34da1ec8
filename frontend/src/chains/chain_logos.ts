// The chains' logos, from the web3icons set (MIT licence; its notice ships in
// public/licenses/), carried inside the script as SVG data addresses. Keyed by the
// chain's EVM chain id as text, and "solana". opBNB is BNB Chain's own layer and carries
// its mark; the set has no logo of Morph or Story, whose chips keep their initial.
import ethereum from "@web3icons/core/svgs/networks/branded/ethereum.svg.js";
import base from "@web3icons/core/svgs/networks/branded/base.svg.js";
import arbitrum from "@web3icons/core/svgs/networks/branded/arbitrum-one.svg.js";
import optimism from "@web3icons/core/svgs/networks/branded/optimism.svg.js";
import bnb from "@web3icons/core/svgs/networks/branded/binance-smart-chain.svg.js";
import polygon from "@web3icons/core/svgs/networks/branded/polygon.svg.js";
import avalanche from "@web3icons/core/svgs/networks/branded/avalanche.svg.js";
import sei from "@web3icons/core/svgs/networks/branded/sei-network.svg.js";
import mantle from "@web3icons/core/svgs/networks/branded/mantle.svg.js";
import sonic from "@web3icons/core/svgs/networks/branded/sonic.svg.js";
import berachain from "@web3icons/core/svgs/networks/branded/berachain.svg.js";
import linea from "@web3icons/core/svgs/networks/branded/linea.svg.js";
import scroll from "@web3icons/core/svgs/networks/branded/scroll.svg.js";
import zksync from "@web3icons/core/svgs/networks/branded/zksync.svg.js";
import blast from "@web3icons/core/svgs/networks/branded/blast.svg.js";
import manta from "@web3icons/core/svgs/networks/branded/manta-pacific.svg.js";
import taiko from "@web3icons/core/svgs/networks/branded/taiko.svg.js";
import gnosis from "@web3icons/core/svgs/networks/branded/gnosis.svg.js";
import celo from "@web3icons/core/svgs/networks/branded/celo.svg.js";
import fantom from "@web3icons/core/svgs/networks/branded/fantom.svg.js";
import cronos from "@web3icons/core/svgs/networks/branded/cronos.svg.js";
import mode from "@web3icons/core/svgs/networks/branded/mode.svg.js";
import plume from "@web3icons/core/svgs/networks/branded/plume.svg.js";
import abstract from "@web3icons/core/svgs/networks/branded/abstract.svg.js";
import polygonzkevm from "@web3icons/core/svgs/networks/branded/polygon-zkevm.svg.js";
import solana from "@web3icons/core/svgs/networks/branded/solana.svg.js";

const kLogoSvgs = new Map<string, string>([
  ["1", ethereum],
  ["8453", base],
  ["42161", arbitrum],
  ["10", optimism],
  ["56", bnb],
  ["137", polygon],
  ["43114", avalanche],
  ["1329", sei],
  ["5000", mantle],
  ["146", sonic],
  ["80094", berachain],
  ["59144", linea],
  ["534352", scroll],
  ["324", zksync],
  ["81457", blast],
  ["169", manta],
  ["167000", taiko],
  ["100", gnosis],
  ["42220", celo],
  ["250", fantom],
  ["25", cronos],
  ["34443", mode],
  ["100009", plume],
  ["2741", abstract],
  ["1101", polygonzkevm],
  ["solana", solana],
  ["204", bnb],
]);

export function chainLogo(chainId: string): string | null {
  const svg = kLogoSvgs.get(chainId);
  return svg === undefined ? null : `data:image/svg+xml,${encodeURIComponent(svg)}`;
}
