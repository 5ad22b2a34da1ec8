import { stringForm } from "../backend/errors";

// The user's profile as `chat_user_profile` answers it. Only the fields the page reads
// are named; the rest of the record rides along unread.
export interface UserProfile {
  userInfoId?: string | null;
  agentName?: string | null;
  agentAvatar?: string | null;
  isGuest?: boolean;
  [key: string]: unknown;
}

export type ProfileState = "ok" | "error" | "loading";

// A held profile wins over a later failed refresh: the sections keep showing it.
export function profileState(profile: UserProfile | null, error: unknown): ProfileState {
  if (profile) return "ok";
  if (error !== null && error !== undefined) return "error";
  return "loading";
}

export function profileErrorMessage(error: unknown): string {
  return stringForm(error);
}

function filled(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// The creature and the vibe, the ones that are set, joined.
export function vibeLine(profile: UserProfile): string {
  return [filled(profile.agentCreature), filled(profile.agentVibe)].filter((part) => part !== "").join(" · ");
}

// A linked-account tile counts as linked when its profile field is non-empty.
export function isLinked(profile: UserProfile, field: string): boolean {
  return filled(profile[field]) !== "";
}
