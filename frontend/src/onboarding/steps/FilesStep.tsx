import { useCallback, useEffect, useState } from "react";

import type { FilePolicyView } from "../../backend/records";
import { reportAppError } from "../../backend/events";
import { useI18n } from "../../i18n";
import { PolicyChips } from "../../ui/PolicyChips";
import { allowedPaths } from "../liftoff_steps";
import type { LiftoffDeps } from "../liftoff_deps";

export function FilesStep({ deps }: { deps: LiftoffDeps }) {
  const { t } = useI18n();
  const [policy, setPolicy] = useState<FilePolicyView | null>(null);

  const load = useCallback(() => {
    deps.filePolicyGet().then(setPolicy, reportAppError);
  }, [deps]);

  useEffect(() => {
    const timer = setTimeout(load, 0);
    return () => clearTimeout(timer);
  }, [load]);

  // A refused path (a protected one) simply does not join the list.
  const add = async (path: string) => {
    await deps.filePolicyAddPath(path).catch(() => {});
    load();
  };
  const remove = async (path: string) => {
    await deps.filePolicyRemovePath(path);
    load();
  };

  return (
    <div className="liftoff-step liftoff-step--files">
      <h2>{t("ob.file.title")}</h2>
      <p>{t("ob.file.body")}</p>
      {policy !== null && (
        <>
          <p>
            {t("ob.file.transferDir")}: <code>{policy.transfer_dir}</code>
          </p>
          <p className="liftoff-step__hint">{t("ob.file.addHint")}</p>
          <PolicyChips
            entries={allowedPaths(policy.read_allow, policy.write_allow)}
            tone="allow"
            placeholderKey="policy.file.pathPlaceholder"
            onAdd={add}
            onRemove={remove}
          />
        </>
      )}
    </div>
  );
}
