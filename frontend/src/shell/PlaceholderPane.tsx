import { useI18n } from "../i18n";

// Where a screen that is not built yet will go: says so plainly, shows no made-up data.
export function PlaceholderPane({ nameKey, className }: { nameKey: string; className?: string }) {
  const { t } = useI18n();
  return (
    <div className={["placeholder", className].filter(Boolean).join(" ")} data-placeholder={nameKey}>
      <p>{t("app.notAvailable", { name: t(nameKey) })}</p>
    </div>
  );
}
