import { useCallback, useState } from "react";

import type { ExecPolicyView } from "../backend/records";
import { formatError } from "../backend/errors";
import { useI18n } from "../i18n";
import { PolicyChips } from "../ui/PolicyChips";
import { Skeleton } from "../ui/primitives";
import { liveBridgeCommands, type BridgeCommands } from "./bridge_commands";
import { PolicyChangedNotice } from "./PolicyChangedNotice";
import { PolicyLoadError, usePolicyView } from "./usePolicyView";
import { useShellRestart } from "./ShellRestartProvider";
import "./bridge.css";

type ExecCommands = Pick<
  BridgeCommands,
  "execPolicyGet" | "execPolicyAddAllow" | "execPolicyRemoveAllow" | "execPolicyAddDeny" | "execPolicyRemoveDeny"
>;
type ListName = "allow" | "deny";

export interface CommandPolicyPaneProps {
  commands?: ExecCommands;
}

// The command rules the agent runs under: the user's allow and deny lists and the
// built-in refusals. A refused edit keeps its typed text and shows the backend's reason.
export function CommandPolicyPane({ commands = liveBridgeCommands }: CommandPolicyPaneProps) {
  const { t } = useI18n();
  const { markPolicyChanged } = useShellRestart();
  const read = useCallback(() => commands.execPolicyGet(), [commands]);
  const policy = usePolicyView<ExecPolicyView>(read);
  const [refusals, setRefusals] = useState<Partial<Record<ListName, string>>>({});

  const edit = (list: ListName, run: (pattern: string) => Promise<unknown>) => async (pattern: string) => {
    try {
      await run(pattern);
    } catch (error) {
      setRefusals((old) => ({ ...old, [list]: formatError(error) }));
      return false;
    }
    setRefusals((old) => ({ ...old, [list]: undefined }));
    markPolicyChanged();
    await policy.reload();
    return true;
  };

  if (policy.view === null) {
    return policy.error === null ? <Skeleton lines={4} /> : <PolicyLoadError error={policy.error} onRetry={policy.reload} />;
  }

  const section = (list: ListName, entries: readonly string[], add: ExecCommands["execPolicyAddAllow"], remove: ExecCommands["execPolicyRemoveAllow"]) => (
    <section className="policy__section" aria-labelledby={`exec-${list}`}>
      <h4 id={`exec-${list}`}>{t(`policy.exec.${list}`)}</h4>
      <p className="policy__desc">{t(`policy.exec.${list}Desc`)}</p>
      <PolicyChips
        entries={entries}
        tone={list}
        onAdd={edit(list, (pattern) => add({ pattern }))}
        onRemove={edit(list, (pattern) => remove({ pattern }))}
        placeholderKey="policy.addPlaceholder"
        emptyKey={`policy.exec.${list}Empty`}
        fieldLabel={t(`policy.exec.${list}`)}
      />
      {refusals[list] !== undefined && (
        <p className="policy__error" role="alert" data-list={list}>
          {refusals[list]}
        </p>
      )}
    </section>
  );

  return (
    <div className="policy" data-policy="exec">
      <h3 className="policy__title">{t("policy.exec.title")}</h3>
      <PolicyChangedNotice />
      {policy.error !== null && <PolicyLoadError error={policy.error} onRetry={policy.reload} />}
      {section("allow", policy.view.allow, commands.execPolicyAddAllow, commands.execPolicyRemoveAllow)}
      <hr className="policy__rule" />
      {section("deny", policy.view.deny, commands.execPolicyAddDeny, commands.execPolicyRemoveDeny)}
      <hr className="policy__rule" />
      <section className="policy__section" aria-labelledby="exec-builtin">
        <h4 id="exec-builtin">{t("policy.exec.builtin")}</h4>
        <p className="policy__desc">{t("policy.exec.builtinDesc")}</p>
        <PolicyChips entries={policy.view.builtin_deny} readOnly />
      </section>
    </div>
  );
}
