import { useCallback, useEffect, useState } from "react";

import { useI18n } from "../i18n";
import { Spinner } from "../ui/primitives";
import { ErrorRetry } from "./ErrorRetry";
import { amount4, usd } from "./format";
import { readEvmPortfolio, readEvmTokens, readSvmPortfolio, type EvmPortfolio, type Holding, type SvmPortfolio } from "./records";
import type { WalletDeps } from "./wallet_deps";

type Load<T> = { state: "loading" } | { state: "failed" } | { state: "ok"; value: T };

// Loads `fetch` when shown and again on Retry; answers after the view went are dropped.
function useLoad<T>(fetch: () => Promise<T>): [Load<T>, () => void] {
  const [load, setLoad] = useState<Load<T>>({ state: "loading" });
  const [run, setRun] = useState(0);
  useEffect(() => {
    let live = true;
    setLoad({ state: "loading" });
    fetch().then(
      (value) => live && setLoad({ state: "ok", value }),
      () => live && setLoad({ state: "failed" }),
    );
    return () => {
      live = false;
    };
  }, [fetch, run]);
  return [load, () => setRun((n) => n + 1)];
}

function HoldingLines({ holdings }: { holdings: Holding[] }) {
  return (
    <ul className="portfolio__holdings">
      {holdings.map((holding, index) => (
        <li key={`${holding.address}-${index}`}>
          <span className="portfolio__symbol">{holding.symbol}</span>
          <span className="portfolio__amount">{amount4(holding.amount)}</span>
          <span className="portfolio__usd">{usd(holding.usdValue)}</span>
        </li>
      ))}
    </ul>
  );
}

function Pending({ load, onRetry }: { load: { state: "loading" | "failed" }; onRetry: () => void }) {
  const { t } = useI18n();
  return (
    <div className="card portfolio portfolio--pending">
      {load.state === "loading" ? <Spinner /> : <ErrorRetry message={t("wallet.portfolioFailed")} onRetry={onRetry} />}
    </div>
  );
}

function EvmChainRow({ id, name, usdValue, open, onToggle, deps }: { id: string; name: string; usdValue: number; open: boolean; onToggle: () => void; deps: WalletDeps }) {
  const { t } = useI18n();
  const fetch = useCallback(async () => readEvmTokens(await deps.getEvmTokens(id)), [deps, id]);
  return (
    <li className="portfolio__chain" data-open={open ? "" : undefined}>
      <button type="button" className="portfolio__chain-row" aria-expanded={open} onClick={onToggle}>
        <span>{name}</span>
        <span className="portfolio__usd">{usd(usdValue)}</span>
      </button>
      {open && <ChainTokens fetch={fetch} failedText={t("wallet.tokensFailed")} />}
    </li>
  );
}

function ChainTokens({ fetch, failedText }: { fetch: () => Promise<Holding[]>; failedText: string }) {
  const [load, retry] = useLoad(fetch);
  if (load.state === "loading") return <p className="portfolio__tokens-wait">…</p>;
  if (load.state === "failed") return <ErrorRetry message={failedText} onRetry={retry} />;
  return <HoldingLines holdings={load.value} />;
}

export function EvmPortfolioView({ deps }: { deps: WalletDeps }) {
  const { t } = useI18n();
  const fetch = useCallback(async (): Promise<EvmPortfolio> => readEvmPortfolio(await deps.getEvmPortfolio()), [deps]);
  const [load, retry] = useLoad(fetch);
  // One open row at a time; each opening fetches its tokens again.
  const [openRow, setOpenRow] = useState<number | null>(null);
  if (load.state !== "ok") return <Pending load={load} onRetry={retry} />;
  const { totalUsdValue, chainList } = load.value;
  return (
    <div className="card portfolio">
      <div className="portfolio__total">{usd(totalUsdValue)}</div>
      {chainList.length === 0 ? (
        <p className="portfolio__empty">{t("wallet.noAssets")}</p>
      ) : (
        <ul className="portfolio__chains">
          {chainList.map((chain, index) => (
            <EvmChainRow
              key={`${chain.id}-${index}`}
              {...chain}
              deps={deps}
              open={openRow === index}
              onToggle={() => setOpenRow(openRow === index ? null : index)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}

export function SvmPortfolioView({ deps }: { deps: WalletDeps }) {
  const { t } = useI18n();
  const fetch = useCallback(async (): Promise<SvmPortfolio> => readSvmPortfolio(await deps.getSvmPortfolio()), [deps]);
  const [load, retry] = useLoad(fetch);
  if (load.state !== "ok") return <Pending load={load} onRetry={retry} />;
  const { totalUsdValue, items } = load.value;
  return (
    <div className="card portfolio">
      <div className="portfolio__total">{usd(totalUsdValue)}</div>
      {items.length === 0 ? <p className="portfolio__empty">{t("wallet.noAssets")}</p> : <HoldingLines holdings={items} />}
    </div>
  );
}
