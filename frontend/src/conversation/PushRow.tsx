import type { Message } from "../chat/store";
import { ClockIcon } from "../ui/glyph_icons";
import { RelativeTimeLabel } from "./RelativeTimeLabel";
import { pushBadge, pushKind } from "./tasks";

const kGlyph = { error: "⊗", scheduled: <ClockIcon size={14} />, done: "✓" } as const;
const kBadge = { error: "Error", completed: "Completed", running: "Running" } as const;

export function PushRow({ message }: { message: Message }) {
  const kind = pushKind(message);
  const badge = pushBadge(message);
  return (
    <div className="push-row" data-kind={kind}>
      <span aria-hidden="true">{kGlyph[kind]}</span>
      <span className="push-row__label">{message.taskLabel ?? ""}</span>
      <span className="task-card__badge" data-status={kind === "error" ? "error" : "completed"}>
        {"key" in badge ? kBadge[badge.key] : badge.text}
      </span>
      <RelativeTimeLabel at={message.created_at} />
    </div>
  );
}
