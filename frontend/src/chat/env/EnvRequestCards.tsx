import { useState } from "react";

import { useI18n } from "../../i18n";
import { CheckIcon, KeyIcon } from "../../ui/icons";
import { Button } from "../../ui/primitives";
import { kEnvInputAction } from "../store/chat_action";
import type { ChatAction } from "../store/types";
import { EnvInputModal } from "./EnvInputModal";
import { envFields, statusLabelKey } from "./env_fields";
import { useEnvRequestScope } from "./env_request_context";
import "./env_request.css";

function EnvRequestCard({ action }: { action: ChatAction }) {
  const { t } = useI18n();
  const scope = useEnvRequestScope();
  const [open, setOpen] = useState(false);
  const count = envFields(action).length;
  const labelKey = statusLabelKey(action.status);
  return (
    <div className="env-card" data-status={action.status} data-action-id={action.action_id}>
      <div className="env-card__head">
        <KeyIcon size={14} />
        <span className="env-card__title">{t("byok.env.title")}</span>
        <span className="env-card__count">{count === 1 ? t("byok.card.oneVar") : t("byok.card.nVars", { count })}</span>
        <span className="env-card__badge">
          {action.status === "completed" && <CheckIcon size={12} />}
          {labelKey === null ? action.status : t(labelKey)}
        </span>
      </div>
      {action.description !== "" && <p className="env-card__desc">{action.description}</p>}
      {action.status === "failed" && action.error && (
        <p className="env-card__error" role="alert">
          {action.error}
        </p>
      )}
      {action.status === "pending" && scope !== null && (
        <Button size="sm" variant="primary" className="env-card__configure" onClick={() => setOpen(true)}>
          <KeyIcon size={14} />
          {t("byok.card.configure")}
        </Button>
      )}
      {open && scope !== null && <EnvInputModal action={action} scope={scope} onClose={() => setOpen(false)} />}
    </div>
  );
}

// The agent's environment requests of one reply, after its text and files.
export function EnvRequestCards({ actions }: { actions: readonly ChatAction[] | undefined }) {
  const requests = (actions ?? []).filter((action) => action.action === kEnvInputAction);
  if (requests.length === 0) return null;
  return (
    <>
      {requests.map((action) => (
        <EnvRequestCard key={action.action_id} action={action} />
      ))}
    </>
  );
}
