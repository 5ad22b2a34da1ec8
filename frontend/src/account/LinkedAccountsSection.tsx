import { useI18n } from "../i18n";
import { kAccountPageUrl } from "./account_site";
import { isLinked } from "./profile";
import type { ProfileStore } from "./profile_store";
import { ProfileGate } from "./ProfileGate";

const kTiles: readonly { id: string; labelKey: string; field: string }[] = [
  { id: "solana", labelKey: "account.linked.solana", field: "solanaAddress" },
  { id: "google", labelKey: "account.field.google", field: "googleAccountId" },
  { id: "evm", labelKey: "account.linked.evm", field: "evmAddress" },
  { id: "x", labelKey: "account.linked.x", field: "xAccountId" },
  { id: "discord", labelKey: "account.field.discord", field: "discordAccountId" },
  { id: "github", labelKey: "account.field.github", field: "githubAccountId" },
  { id: "email", labelKey: "account.email", field: "email" },
  { id: "phone", labelKey: "account.field.phone", field: "phoneNumber" },
];

// Linking happens on the account page; every tile leads there.
export function LinkedAccountsSection({ profiles, openPage }: { profiles?: ProfileStore | undefined; openPage: (url: string) => void }) {
  const { t } = useI18n();
  const skeleton = (
    <div className="linked-grid" aria-busy="true">
      {kTiles.map((tile) => (
        <span key={tile.id} className="skeleton__line linked-tile" />
      ))}
    </div>
  );
  return (
    <ProfileGate profiles={profiles} skeleton={skeleton}>
      {(profile) => (
        <div className="linked-grid">
          {kTiles.map((tile) => {
            const linked = isLinked(profile, tile.field);
            return (
              <button key={tile.id} type="button" className="linked-tile" data-tile={tile.id} data-linked={linked} onClick={() => openPage(kAccountPageUrl)}>
                {linked && <span className="linked-tile__dot" aria-label={t("account.linked")} />}
                <span className="linked-tile__label">{t(tile.labelKey)}</span>
                <span aria-hidden="true">›</span>
              </button>
            );
          })}
        </div>
      )}
    </ProfileGate>
  );
}
