import { useEffect, useState } from "react";

// How long a closed dialog stays drawn while it fades out (the style sheet's fade-out).
export const kLeaveMs = 180;

// True for kLeaveMs after `open` turned false: the dialog is still drawn, leaving, but
// takes no input and is hidden from assistive technology.
export function useLeaving(open: boolean, ms = kLeaveMs): boolean {
  const [wasOpen, setWasOpen] = useState(open);
  const [leaving, setLeaving] = useState(false);
  if (open !== wasOpen) {
    setWasOpen(open);
    setLeaving(!open);
  }
  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => setLeaving(false), ms);
    return () => clearTimeout(timer);
  }, [leaving, ms]);
  return leaving;
}
