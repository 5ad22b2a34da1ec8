import { useEffect, useMemo, useRef, useState } from "react";

import { formatEnvRequestError } from "../../backend/errors";
import { useI18n } from "../../i18n";
import { CloseIcon, EyeIcon } from "../../ui/icons";
import { Button, Spinner } from "../../ui/primitives";
import type { ChatAction } from "../store/types";
import { checkSave, envFields, kEnvFieldsPerPage, shortLabel, toStatuses, type EnvVarStatus } from "./env_fields";
import type { EnvRequestScope } from "./env_request_context";

export interface EnvInputModalProps {
  action: ChatAction;
  scope: EnvRequestScope;
  onClose: () => void;
}

// The values the agent asked for. They live only in the password fields of this dialog
// (read when saving, never copied into state or a store) and go once to the backend;
// closing the dialog drops them with the fields.
export function EnvInputModal({ action, scope, onClose }: EnvInputModalProps) {
  const { t } = useI18n();
  const fields = useMemo(() => envFields(action), [action]);
  const inputs = useRef<Record<string, HTMLInputElement | null>>({});
  const [statuses, setStatuses] = useState<Record<string, EnvVarStatus>>({});
  const [loading, setLoading] = useState(true);
  const [revealed, setRevealed] = useState<Record<string, boolean>>({});
  const [errors, setErrors] = useState<Record<string, true>>({});
  const [saving, setSaving] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [page, setPage] = useState(0);
  const pages = Math.max(1, Math.ceil(fields.length / kEnvFieldsPerPage));
  const { threadId, commands, toasts, actionStatusChanged } = scope;

  useEffect(() => {
    const keys = fields.map((f) => f.key).filter((key) => key !== "");
    if (keys.length === 0) {
      setLoading(false);
      return;
    }
    let live = true;
    commands
      .envGet(keys.join(","))
      .then(
        (answer) => live && setStatuses(toStatuses(answer)),
        (error: unknown) => live && console.warn("[EnvInputModal] fetchEnvStatus", formatEnvRequestError(error)),
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [fields, commands]);

  // The fields go with the dialog; their values are cleared first so nothing of them
  // outlives the request in the page.
  useEffect(
    () => () => {
      for (const input of Object.values(inputs.current)) if (input) input.value = "";
    },
    [],
  );

  const report = (status: "completed" | "rejected", warning: string) =>
    commands.actionResult(action.action_id, threadId, status).catch((error: unknown) => console.warn(warning, formatEnvRequestError(error)));

  const save = async () => {
    const checked = checkSave(fields, (key) => inputs.current[key]?.value ?? "", statuses);
    if ("errors" in checked) {
      setErrors(checked.errors);
      const first = fields.findIndex((field) => checked.errors[field.key]);
      if (first >= 0) setPage(Math.floor(first / kEnvFieldsPerPage));
      return;
    }
    setSaving(true);
    try {
      if (Object.keys(checked.values).length === 0) {
        actionStatusChanged(action.action_id, "completed");
        await report("completed", "[EnvInputModal] record already-set");
        toasts.getState().push({ title: t("byok.env.alreadyConfigured"), status: "success" });
        onClose();
        return;
      }
      let answer: unknown;
      try {
        answer = await commands.envPut(checked.values);
      } catch (error) {
        toasts.getState().push({ title: formatEnvRequestError(error) || t("byok.env.saveFailed"), status: "error" });
        return;
      }
      actionStatusChanged(action.action_id, "completed");
      await report("completed", "[EnvInputModal] record completed");
      const updated = (answer as { updated_keys?: unknown } | null)?.updated_keys;
      const keys = Array.isArray(updated) ? updated.filter((k): k is string => typeof k === "string") : Object.keys(checked.values);
      toasts.getState().push({ title: t("byok.env.configured", { keys: keys.join(", ") }), status: "success" });
      onClose();
    } finally {
      setSaving(false);
    }
  };

  const cancel = async () => {
    setCancelling(true);
    actionStatusChanged(action.action_id, "rejected");
    await report("rejected", "[EnvInputModal] record rejected");
    setCancelling(false);
    onClose();
  };

  const busy = saving || cancelling;
  return (
    <div
      className="modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="modal env-modal" role="dialog" aria-modal="true" aria-labelledby={`env-title-${action.action_id}`}>
        <div className="modal__header">
          <h2 id={`env-title-${action.action_id}`}>{t("byok.env.title")}</h2>
          <button type="button" className="btn btn--ghost btn--icon" aria-label={t("account.close")} title={t("account.close")} onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
        {action.description !== "" && <p className="env-modal__desc">{action.description}</p>}
        {loading ? (
          <Spinner />
        ) : (
          <div className="env-modal__rows">
            {fields.map((field, index) => {
              const status = statuses[field.key];
              const id = `env-${action.action_id}-${index}`;
              const shown = revealed[field.key] === true;
              return (
                <div key={`${index}:${field.key}`} className="env-modal__row" hidden={Math.floor(index / kEnvFieldsPerPage) !== page}>
                  <label htmlFor={id}>
                    {shortLabel(field.label)}
                    {field.required && <span aria-hidden="true"> *</span>}
                    {status?.set && <span className="env-modal__badge">{t("byok.env.configuredBadge")}</span>}
                  </label>
                  <div className="env-modal__input">
                    <input
                      id={id}
                      ref={(node) => {
                        inputs.current[field.key] = node;
                      }}
                      className="field"
                      type={shown ? "text" : "password"}
                      autoComplete="off"
                      spellCheck={false}
                      required={field.required}
                      aria-invalid={errors[field.key] === true}
                      disabled={busy}
                      placeholder={status?.set ? status.masked_value || t("byok.env.alreadySet") : t("byok.env.placeholder")}
                      onInput={() =>
                        setErrors((old) => {
                          if (!old[field.key]) return old;
                          const { [field.key]: _cleared, ...rest } = old;
                          return rest;
                        })
                      }
                    />
                    <button
                      type="button"
                      className="btn btn--ghost btn--icon"
                      tabIndex={-1}
                      aria-label={t(shown ? "byok.env.hide" : "byok.env.show")}
                      title={t(shown ? "byok.env.hide" : "byok.env.show")}
                      onClick={() => setRevealed((old) => ({ ...old, [field.key]: !shown }))}
                    >
                      <EyeIcon size={14} />
                    </button>
                  </div>
                  {errors[field.key] && (
                    <p className="env-modal__error" role="alert">
                      {t("byok.env.required")}
                    </p>
                  )}
                </div>
              );
            })}
            {pages > 1 && (
              <div className="env-modal__pages">
                <Button size="sm" disabled={page === 0} onClick={() => setPage(page - 1)}>
                  {t("byok.env.previousFields")}
                </Button>
                <span>
                  {t("byok.env.fieldsPage", { from: page * kEnvFieldsPerPage + 1, to: Math.min(fields.length, (page + 1) * kEnvFieldsPerPage), count: fields.length })}
                </span>
                <Button size="sm" disabled={page === pages - 1} onClick={() => setPage(page + 1)}>
                  {t("byok.env.nextFields")}
                </Button>
              </div>
            )}
          </div>
        )}
        <div className="env-modal__foot">
          <Button disabled={busy} onClick={() => void cancel()}>
            {t(cancelling ? "byok.env.cancelling" : "byok.env.cancel")}
          </Button>
          <Button variant="primary" disabled={busy || loading} onClick={() => void save()}>
            {t(saving ? "byok.env.saving" : "byok.env.save")}
          </Button>
        </div>
      </div>
    </div>
  );
}
