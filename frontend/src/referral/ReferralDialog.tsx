import { useEffect, useRef, useState } from "react";

import { classifyReferralBindError } from "../backend/errors";
import { commands } from "../backend/commands";
import { useI18n } from "../i18n";
import { pagePlatform } from "../shell/page_platform";
import { pageClipboard } from "../ui/page_clipboard";
import { withTextAreaFallback } from "../ui/text_area_copy";
import type { ClipboardService } from "../ui/clipboard";
import { CheckIcon, CloseIcon, CopyIcon, GiftIcon } from "../ui/icons";
import { Button, Skeleton, Spinner } from "../ui/primitives";
import { useLeaving } from "../ui/useLeaving";
import { referralDialogStore, useReferralDialog, type ReferralDialogStore } from "./referral_dialog_store";
import {
  kInviteeTopUpBonus,
  kInviterTopUpBonus,
  kSubscriptionBonus,
  referralLink,
  telegramShareUrl,
  xShareUrl,
} from "./referral_links";
import { referralStore, useReferral, type ReferralStore } from "./referral_store";
import "./referral.css";

export const kCodeMaxLength = 8;
export const kLinkCopiedMs = 2000;
const kFocusDelayMs = 80;

export interface ReferralDialogProps {
  dialog?: ReferralDialogStore;
  referrals?: ReferralStore;
  bind?: (code: string) => Promise<unknown>;
  clipboard?: ClipboardService;
  openUrl?: (url: string) => Promise<unknown>;
}

type Feedback = { kind: "idle" } | { kind: "error"; messageKey: string };

const money = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0).toFixed(2);

// The user's own code and its share links, what invitees earned them, and binding an
// inviter's code once.
export function ReferralDialog({
  dialog = referralDialogStore,
  referrals = referralStore,
  bind = (code) => commands.referralBind({ code }),
  clipboard = pageClipboard,
  openUrl = pagePlatform.openUrl,
}: ReferralDialogProps) {
  const { t, locale } = useI18n();
  const isOpen = useReferralDialog((s) => s.isOpen, dialog);
  const leaving = useLeaving(isOpen);
  const status = useReferral((s) => s.status, referrals);
  const statusLoading = useReferral((s) => s.isFetching.status, referrals);
  const invitees = useReferral((s) => s.invitees, referrals);
  const [code, setCode] = useState("");
  const [feedback, setFeedback] = useState<Feedback>({ kind: "idle" });
  const [formOpen, setFormOpen] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [binding, setBinding] = useState(false);
  const [linkCopied, setLinkCopied] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    setCode("");
    setFeedback({ kind: "idle" });
    setFormOpen(false);
    setExpanded(false);
    setLinkCopied(false);
    const store = referrals.getState();
    void store.fetchStatus().then(() => referrals.getState().fetchInvitees());
  }, [isOpen, referrals]);

  // A user who may still bind and has nothing else to see gets the form at once.
  const offerBind = status !== null && !statusLoading && !status.myReferralCode && !status.hasBoundInviter && status.canBind;
  useEffect(() => {
    if (isOpen && offerBind) setFormOpen(true);
  }, [isOpen, offerBind]);

  useEffect(() => {
    if (!formOpen) return;
    const timer = setTimeout(() => input.current?.focus(), kFocusDelayMs);
    return () => clearTimeout(timer);
  }, [formOpen]);

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !binding) dialog.getState().close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen, binding, dialog]);

  useEffect(() => () => void (copiedTimer.current && clearTimeout(copiedTimer.current)), []);

  if (!isOpen && !leaving) return null;

  const close = () => {
    if (!binding) dialog.getState().close();
  };

  const submit = async () => {
    const value = code.trim().toUpperCase();
    if (value === "" || binding) return;
    setBinding(true);
    setFeedback({ kind: "idle" });
    try {
      await bind(value);
      setCode("");
      setFormOpen(false);
      await referrals.getState().fetchStatus(true);
    } catch (error) {
      setFeedback({ kind: "error", messageKey: `referral.bindErr.${classifyReferralBindError(error)}` });
    } finally {
      setBinding(false);
    }
  };

  const copy = async (text: string) => {
    try {
      return (await withTextAreaFallback(clipboard).writeText(text)).ok;
    } catch {
      return false;
    }
  };

  const copyLink = async (link: string) => {
    if (!(await copy(link))) return;
    setLinkCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setLinkCopied(false), kLinkCopiedMs);
  };

  const share = (url: string) => void openUrl(url).catch((error: unknown) => console.warn("[referral] openUrl failed", error));

  const own = status?.myReferralCode ?? null;
  const showInviter = status !== null && !statusLoading && (status.hasBoundInviter || status.canBind);
  const showInvitees = own !== null && invitees !== null && invitees.inviteeCount > 0;

  return (
    <div
      className="modal-backdrop"
      data-leaving={leaving || undefined}
      aria-hidden={leaving || undefined}
      inert={leaving}
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="referral" role="dialog" aria-modal="true" aria-labelledby="referral-title">
        <header className="referral__head">
          <GiftIcon />
          <h2 id="referral-title">{t("referral.title")}</h2>
          <button type="button" className="referral__close" aria-label={t("referral.close")} disabled={binding} onClick={close}>
            <CloseIcon />
          </button>
        </header>

        {status === null && statusLoading && (
          <div className="referral__skeleton" aria-busy="true">
            <Skeleton lines={6} />
          </div>
        )}

        {own !== null && (
          <section className="referral__own">
            <p className="referral__headline">
              {t("referral.headline.1")}
              <br />
              {t("referral.headline.2")}
            </p>
            <p className="referral__bonus">
              {t("referral.bonus.topup")}
              <strong>+{kInviteeTopUpBonus}%</strong>
              {t("referral.bonus.topup.inviteeSuffix")}
              <strong>+{kInviterTopUpBonus}%</strong>
              {t("referral.bonus.topup.inviterSuffix")}
            </p>
            <p className="referral__bonus">
              {t("referral.bonus.subscription.before")}
              <strong>{kSubscriptionBonus}%</strong>
              {t("referral.bonus.subscription.after")}
            </p>
            <div className="referral__code">
              <span>{t("referral.yourCode")}</span>
              <code>{own}</code>
              <button type="button" aria-label={t("referral.copyCode")} title={t("referral.copyCode")} onClick={() => void copy(own)}>
                <CopyIcon />
              </button>
            </div>
            <Button variant="primary" onClick={() => void copyLink(referralLink(own))}>
              {linkCopied ? t("referral.copied") : t("referral.copyLink")}
            </Button>
            <div className="referral__share">
              <Button onClick={() => share(telegramShareUrl(own))}>{t("referral.share.telegram")}</Button>
              <Button onClick={() => share(xShareUrl(own))}>{t("referral.share.x")}</Button>
            </div>
          </section>
        )}

        {showInvitees && (
          <section className="referral__invitees">
            <button type="button" className="referral__invitees-head" aria-expanded={expanded} onClick={() => setExpanded((was) => !was)}>
              <span>{t("referral.invitees")}</span>
              <span>
                {t("referral.earnings.prefix")}+${money(invitees.totalBonusEarned)}
                {t("referral.earnings.suffix")}
              </span>
              <span aria-hidden="true">{expanded ? "▾" : "▸"}</span>
            </button>
            {expanded && (
              <ul className="referral__invitee-list">
                {invitees.invitees.map((invitee) => (
                  <li key={invitee.inviteeId}>
                    <span>
                      {invitee.inviteeName ||
                        `${t("referral.invitee.fallbackPrefix")}${invitee.inviteeId}${t("referral.invitee.fallbackSuffix")}`}
                    </span>
                    {invitee.joinedAt && (
                      <span className="referral__joined">{new Date(invitee.joinedAt).toLocaleDateString(locale === "zh" ? "zh-CN" : "en-US")}</span>
                    )}
                    <span>+{money(invitee.bonusToInviter)}</span>
                  </li>
                ))}
              </ul>
            )}
          </section>
        )}

        {showInviter && (
          <section className="referral__inviter">
            {status.hasBoundInviter ? (
              <div className="referral__bound">
                <CheckIcon />
                <span>
                  {t("referral.inviter.bound")}
                  {status.invitedBy ? `${t("referral.inviter.idPrefix")}${status.invitedBy}${t("referral.inviter.idSuffix")}` : ""}
                </span>
                <p className="prefs__hint">
                  {t("referral.inviter.bonusPrefix")}
                  {kInviteeTopUpBonus}
                  {t("referral.inviter.bonusSuffix")}
                </p>
              </div>
            ) : formOpen ? (
              <form
                className="referral__form"
                onSubmit={(event) => {
                  event.preventDefault();
                  void submit();
                }}
              >
                <label htmlFor="referral-code">
                  {t("referral.bind.promptPrefix")}
                  {kInviteeTopUpBonus}
                  {t("referral.bind.promptSuffix")}
                </label>
                <div className="referral__form-row">
                  <input
                    className="field"
                    id="referral-code"
                    ref={input}
                    value={code}
                    maxLength={kCodeMaxLength}
                    placeholder={t("referral.bind.placeholder")}
                    disabled={binding}
                    onChange={(event) => setCode(event.target.value.toUpperCase().slice(0, kCodeMaxLength))}
                  />
                  <Button type="submit" variant="primary" disabled={binding || code.trim() === ""}>
                    {binding ? <Spinner size={14} /> : t("referral.bind.submit")}
                  </Button>
                </div>
                {feedback.kind === "error" && (
                  <p className="referral__error" role="alert">
                    {t(feedback.messageKey)}
                  </p>
                )}
              </form>
            ) : (
              status.canBind && (
                <button
                  type="button"
                  className="referral__cta"
                  onClick={() => {
                    setFormOpen(true);
                    setFeedback({ kind: "idle" });
                  }}
                >
                  <span>{t("referral.bind.cta")}</span>
                  <span className="prefs__hint">
                    {t("referral.bind.bonusPrefix")}
                    {kInviteeTopUpBonus}
                    {t("referral.bind.bonusSuffix")}
                  </span>
                </button>
              )
            )}
          </section>
        )}
      </div>
    </div>
  );
}
