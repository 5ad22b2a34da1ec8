import { useMemo } from "react";

import { replyBounds } from "./reply_bounds";
import { ReplyCutNotice } from "./ReplyCutNotice";

// Text shown as it is (a model's raw thinking), within the bounds a reply is drawn in:
// past them its start, the note that it was cut, and its end.
export function BoundedPlainText({ text, className }: { text: string; className: string }) {
  const bounds = useMemo(() => replyBounds(text), [text]);
  return (
    <div className={className}>
      {bounds.head}
      {bounds.cut && <ReplyCutNotice text={text} shown={bounds.head.length + bounds.tail.length} />}
      {bounds.tail}
    </div>
  );
}
