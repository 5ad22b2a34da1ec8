import { useMemo } from "react";

import { revealBidiControls } from "../ui/bidi";
import { replyBounds } from "./reply_bounds";
import { ReplyCutNotice } from "./ReplyCutNotice";

// Text shown as it is (a model's raw thinking, a message of the user's), within the bounds a reply is drawn in:
// past them its start, the note that it was cut, and its end. `reveal` shows the
// direction controls it holds as code points.
export function BoundedPlainText({ text, className, reveal = false }: { text: string; className: string; reveal?: boolean }) {
  const bounds = useMemo(() => replyBounds(text), [text]);
  const shown = (part: string) => (reveal ? revealBidiControls(part) : part);
  return (
    <div className={className}>
      {shown(bounds.head)}
      {bounds.cut && <ReplyCutNotice text={text} shown={bounds.head.length + bounds.tail.length} />}
      {shown(bounds.tail)}
    </div>
  );
}
