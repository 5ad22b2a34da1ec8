import { useEffect, useRef, useState } from "react";

import { profileStore, useProfile } from "../account/profile_store";
import { dateLocale, useI18n } from "../i18n";
import { pagePlatform } from "../shell/page_platform";
import { useSession } from "../session/session";
import { Button, Segmented, Skeleton, Spinner } from "../ui/primitives";
import { creditDialogs, useCreditDialogs, type CreditDialogsStore } from "./credit_dialogs";
import { creditStore, useCredit, useCreditSummary, type CreditStore } from "./credit_store";
import { CreditModal } from "./CreditModal";
import { chargeView, historyDate, topupView } from "./history_rows";
import { historyStore, useHistory, type HistoryKind, type HistoryList, type HistoryRow, type HistoryStore } from "./history_store";
import { formatMoney, kZero, maxMoney, moneyOr } from "./money";

export interface CreditHistoryProps {
  store?: HistoryStore;
  credit?: CreditStore;
  dialogs?: CreditDialogsStore;
  refreshProfile?: () => void;
  openUrl?: (url: string) => Promise<unknown>;
}

// Watches the end of the list: one call per time the sentinel comes into view.
function Sentinel({ root, onVisible }: { root: HTMLElement | null; onVisible(): void }) {
  const node = useRef<HTMLDivElement | null>(null);
  const latest = useRef(onVisible);
  useEffect(() => {
    latest.current = onVisible;
  });
  useEffect(() => {
    const target = node.current;
    if (!target || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) latest.current();
      },
      { root, threshold: 0.1 },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, [root]);
  return <div ref={node} className="credit-history__sentinel" />;
}

// The parts every history row has: the kind's icon, the texts and the signed amount.
function RowFrame({ kind, icon, amount, amountColor, children }: { kind: string; icon: React.CSSProperties; amount: string; amountColor: string; children: React.ReactNode }) {
  return (
    <li className="credit-history__row" data-kind={kind}>
      <span className="credit-history__icon" style={icon}>
        ●
      </span>
      <span className="credit-history__main">{children}</span>
      <span className="credit-history__amount" style={{ color: amountColor }}>
        {amount}
      </span>
    </li>
  );
}

function ChargeRow({ row, locale }: { row: HistoryRow; locale: string }) {
  const { t } = useI18n();
  const view = chargeView(row);
  return (
    <RowFrame
      kind={view.kind}
      icon={{ color: view.color, background: `color-mix(in srgb, ${view.color} ${view.tint}%, transparent)` }}
      amount={view.amount}
      amountColor={view.amountColor}
    >
      <span className="credit-history__title">{view.titleKey ? t(view.titleKey) : view.title}</span>
      {view.subtitle !== null && <span className="credit-history__subtitle">{view.subtitle}</span>}
      <span className="credit-history__date">{historyDate(row.createdAt, locale)}</span>
    </RowFrame>
  );
}

function TopupRow({ row, locale, openUrl }: { row: HistoryRow; locale: string; openUrl(url: string): void }) {
  const { t } = useI18n();
  const view = topupView(row);
  const title = view.titleKey
    ? t(view.titleKey)
    : view.kind === "chain"
      ? `${view.title} · ${t("credit.history.kind.topup")}`
      : view.title || t("credit.history.kind.topup");
  return (
    <RowFrame kind={view.kind} icon={{ color: view.color }} amount={view.amount} amountColor={view.amountColor}>
        <span className="credit-history__title">{title}</span>
        {view.points !== null && (
          <span className="credit-history__subtitle">
            {view.points} {t("credit.history.pointsUnit")} → {formatMoney(moneyOr(row.amount), 2)} {t("credit.history.creditsUnit")}
          </span>
        )}
        {view.hash !== null &&
          (view.hash.url !== null ? (
            <a
              className="credit-history__subtitle"
              href={view.hash.url}
              onClick={(event) => {
                event.preventDefault();
                openUrl(view.hash?.url ?? "");
              }}
            >
              {view.hash.text}
            </a>
          ) : (
            <span className="credit-history__subtitle">{view.hash.text}</span>
          ))}
        <span className="credit-history__date">{historyDate(row.createdAt, locale)}</span>
    </RowFrame>
  );
}

// Rows drawn at once: a page the service sends may hold far more rows than it was asked
// for (3 000 held up the dialog for seconds), so the loaded rows are drawn a step at a
// time as the list's end comes into view, and the next page is asked for after them.
export const kHistoryRowsStep = 100;

function TabBody({ kind, list, hasContainer, store, openUrl }: { kind: HistoryKind; list: HistoryList; hasContainer: boolean; store: HistoryStore; openUrl(url: string): void }) {
  const { t, locale } = useI18n();
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const [limit, setLimit] = useState(kHistoryRowsStep);
  const shown = dateLocale(locale);
  if (!hasContainer) return <p className="credit-history__empty">{t("credit.history.needsContainer")}</p>;
  if (!list.ready || (list.fetching && list.items.length === 0)) return <Skeleton lines={6} />;
  if (list.error !== null) {
    return (
      <div className="credit-history__error" role="alert">
        <p>{list.error || t("credit.history.loadFailed")}</p>
        <Button onClick={() => void store.getState().loadFirst(kind)}>{t("error.retry")}</Button>
      </div>
    );
  }
  if (list.items.length === 0) {
    return <p className="credit-history__empty">{t(kind === "charges" ? "credit.history.emptyUsage" : "credit.history.emptyTopup")}</p>;
  }
  const more = list.pagination?.hasMore === true;
  const undrawn = list.items.length > limit;
  return (
    <div ref={setScroller} className="credit-history__scroll">
      <ul className="credit-history__list">
        {list.items.slice(0, limit).map((row, index) =>
          kind === "charges" ? <ChargeRow key={index} row={row} locale={shown} /> : <TopupRow key={index} row={row} locale={shown} openUrl={openUrl} />,
        )}
      </ul>
      {undrawn && <Sentinel key={limit} root={scroller} onVisible={() => setLimit((n) => n + kHistoryRowsStep)} />}
      {!undrawn && more &&
        (list.fetching ? (
          <div className="credit-history__more">
            <Spinner size={14} />
          </div>
        ) : list.moreFailed ? (
          <div className="credit-history__more">
            <Button size="sm" onClick={() => void store.getState().loadNext(kind)}>
              {t("error.retry")}
            </Button>
          </div>
        ) : (
          <Sentinel root={scroller} onVisible={() => void store.getState().loadNext(kind)} />
        ))}
    </div>
  );
}

export function CreditHistoryModal({
  store = historyStore,
  credit = creditStore,
  dialogs = creditDialogs,
  refreshProfile = () => void profileStore.getState().fetchProfile(true),
  openUrl = (url) => pagePlatform.openUrl(url),
}: CreditHistoryProps) {
  const { t } = useI18n();
  const signedIn = useSession((s) => s.snapshot?.has_session === true);
  const isOpen = useCreditDialogs((s) => s.historyOpen, dialogs);
  const summary = useCreditSummary(credit);
  const containerId = useCredit((s) => s.balance.data?.containerId, credit);
  const agentName = useProfile((s) => s.profile?.agentName);
  const hasContainer = (typeof containerId === "string" && containerId !== "") || (typeof agentName === "string" && agentName !== "");
  const charges = useHistory((s) => s.charges, store);
  const topups = useHistory((s) => s.topups, store);
  const [tab, setTab] = useState<HistoryKind>("charges");
  const loaded = useRef(false);
  const visible = isOpen && signedIn;

  useEffect(() => {
    if (!visible) return;
    loaded.current = false;
    setTab("charges");
    void credit.getState().refreshAll(true);
    refreshProfile();
  }, [visible, credit]);

  useEffect(() => {
    if (!visible || !hasContainer || loaded.current) return;
    loaded.current = true;
    void store.getState().loadFirst("charges");
    void store.getState().loadFirst("topups");
  }, [visible, hasContainer, store]);

  if (!visible) return null;
  const close = () => dialogs.getState().closeHistory();
  const recharge = () => {
    close();
    dialogs.getState().openRecharge();
  };
  const open = (url: string) => void openUrl(url).catch(() => {});
  return (
    <CreditModal title={t("credit.history.title")} titleId="credit-history-title" closeLabel={t("account.close")} onClose={close} className="credit-history">
      <div className="credit-history__summary">
        <div className="card">
          <div>{t("credit.history.balance")}</div>
          <strong>${formatMoney(maxMoney(summary.balance, kZero), 2)}</strong>
          <Button size="sm" onClick={recharge}>
            + {t("credit.overview.recharge")}
          </Button>
        </div>
        <div className="card">
          <div>{t("credit.history.totalRecharged")}</div>
          <strong>${formatMoney(maxMoney(summary.totalRecharged, kZero), 2)}</strong>
        </div>
      </div>
      <Segmented<HistoryKind>
        label={t("credit.history.title")}
        full
        value={tab}
        onChange={setTab}
        items={[
          { value: "charges", label: t("credit.history.tabUsage") },
          { value: "topups", label: t("credit.history.tabTopup") },
        ]}
      />
      <TabBody kind={tab} list={tab === "charges" ? charges : topups} hasContainer={hasContainer} store={store} openUrl={open} />
    </CreditModal>
  );
}
