import { chainLogo } from "./chain_logos";

// A chain's logo beside its name; a chain without one shows its initial.
export function ChainMark({ chainId, name, className }: { chainId: string; name: string; className: string }) {
  const logo = chainLogo(chainId);
  if (logo !== null) return <img className={className} src={logo} alt="" aria-hidden="true" data-chain-logo={chainId} />;
  return (
    <span className={className} aria-hidden="true">
      {name.slice(0, 1)}
    </span>
  );
}
