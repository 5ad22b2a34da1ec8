import { useState, type ReactNode } from "react";

import type { JsonValue } from "../backend/records";
import type { TurnUsage } from "../chat/store";
import { formatCost, formatTokens } from "./format";
import { RelativeTimeLabel } from "./RelativeTimeLabel";

export interface MetaLineProps {
  usage?: TurnUsage | null | undefined;
  model?: string | null | undefined;
  createdAt?: number | undefined;
  cumulativeCost?: number | undefined;
}

function oauthPlan(oauth: JsonValue | undefined): string | null {
  if (typeof oauth !== "object" || oauth === null || Array.isArray(oauth)) return null;
  return typeof oauth.plan === "string" ? oauth.plan : null;
}

// Time, model and plan; a click shows tokens and cost. A reply paid through a plan has
// no cost of its own to show.
export function MetaLine({ usage, model, createdAt, cumulativeCost }: MetaLineProps) {
  const [open, setOpen] = useState(false);
  const hasOauth = usage?.oauth !== undefined && usage?.oauth !== null;
  const plan = hasOauth ? oauthPlan(usage?.oauth) : null;
  const cost = hasOauth ? null : formatCost(cumulativeCost ?? usage?.cost);
  const details: string[] = [];
  if (typeof usage?.inputTokens === "number") details.push(`↑${formatTokens(usage.inputTokens)}`);
  if (typeof usage?.outputTokens === "number") details.push(`↓${formatTokens(usage.outputTokens)}`);
  if (cost) details.push(cost);
  const parts: ReactNode[] = [];
  if (createdAt !== undefined) parts.push(<RelativeTimeLabel key="time" at={createdAt} />);
  if (model) parts.push(<span key="model" title={model}>{model}</span>);
  if (plan) parts.push(<span key="plan">{plan}</span>);
  return (
    <div className="msg-meta" onClick={() => setOpen((o) => !o)}>
      {parts.flatMap((part, index) => (index === 0 ? [part] : [<span key={`sep${index}`}> · </span>, part]))}
      {open && details.length > 0 && <span className="msg-meta__details">{details.join(" ")}</span>}
    </div>
  );
}
