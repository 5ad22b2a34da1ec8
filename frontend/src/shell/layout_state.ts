import type { Conversation } from "../backend/records";

// Navigation state of the main layout, as pure transitions. It lives as long as the
// layout: a sign-out or a re-run of the start-up sequence starts it over.

export type SidebarMode = "chat" | "agent";
export type CenterView = "conversation" | "bridge";

export interface OptimisticEntry {
  id: string;
  title: string;
  created_at: number;
  last_activity_at: number;
}

export interface LayoutState {
  mode: SidebarMode;
  center: CenterView;
  dockOpen: boolean;
  activeId: string | null;
  // Each increment makes the sidebar reload its thread list.
  refreshKey: number;
  // Each increment runs the first-list selection again.
  reloadCounter: number;
  // A new conversation that exists only here until its first message is sent.
  ephemeralId: string | null;
  openedIds: readonly string[];
  optimistic: readonly OptimisticEntry[];
  titledOptimisticIds: readonly string[];
  firstListDone: boolean;
}

export const initialLayoutState: LayoutState = {
  mode: "chat",
  center: "conversation",
  dockOpen: false,
  activeId: null,
  refreshKey: 0,
  reloadCounter: 0,
  ephemeralId: null,
  openedIds: [],
  optimistic: [],
  titledOptimisticIds: [],
  firstListDone: false,
};

export const kOptimisticTitleMax = 100;

function withOpened(state: LayoutState, id: string): readonly string[] {
  return state.openedIds.includes(id) ? state.openedIds : [...state.openedIds, id];
}

export function mostRecent(list: readonly Conversation[]): Conversation | undefined {
  let best: Conversation | undefined;
  for (const thread of list) if (!best || thread.last_activity_at > best.last_activity_at) best = thread;
  return best;
}

// The first thread list after mount (or after a sign-in). A selection the user made
// while the list was on its way is kept.
export function firstListArrived(state: LayoutState, list: readonly Conversation[], freshId: string): LayoutState {
  if (state.firstListDone) return state;
  const next = { ...state, firstListDone: true };
  if (state.activeId !== null) return next;
  const recent = mostRecent(list);
  if (recent) return { ...next, activeId: recent.id };
  return { ...next, ephemeralId: freshId, activeId: freshId };
}

export function signedIn(state: LayoutState): LayoutState {
  return {
    ...state,
    firstListDone: false,
    refreshKey: state.refreshKey + 1,
    reloadCounter: state.reloadCounter + 1,
  };
}

export function selectThread(state: LayoutState, id: string): LayoutState {
  return { ...state, openedIds: withOpened(state, id), activeId: id, center: "conversation" };
}

// `isBlank` says whether a conversation has neither messages nor a turn under way: a
// blank new chat is reused rather than piling up unsent ones.
export function newChat(state: LayoutState, isBlank: (id: string) => boolean, freshId: string): LayoutState {
  const next = { ...state, center: "conversation" as const };
  if (state.ephemeralId !== null && isBlank(state.ephemeralId)) {
    return { ...next, activeId: state.ephemeralId, openedIds: withOpened(state, state.ephemeralId) };
  }
  return { ...next, ephemeralId: freshId, activeId: freshId };
}

// Right after a delete, before the list is asked again.
export function threadDeleted(state: LayoutState, id: string): LayoutState {
  return {
    ...state,
    ephemeralId: state.ephemeralId === id ? null : state.ephemeralId,
    optimistic: state.optimistic.filter((entry) => entry.id !== id),
  };
}

export function listAfterDelete(
  state: LayoutState,
  deletedId: string,
  list: readonly Conversation[],
  freshId: string,
): LayoutState {
  const recent = mostRecent(list.filter((thread) => thread.id !== deletedId));
  const selected = recent
    ? { ...state, activeId: recent.id, openedIds: withOpened(state, recent.id) }
    : { ...state, ephemeralId: freshId, activeId: freshId };
  return { ...selected, refreshKey: state.refreshKey + 1 };
}

export interface ConversationActivity {
  conversationId: string;
  title: string;
  wasEphemeral: boolean;
}

export function optimisticTitle(title: string, untitled: string): string {
  // By characters, so a title never ends in half a surrogate pair.
  const cut = Array.from(title).slice(0, kOptimisticTitleMax).join("");
  return cut === "" ? untitled : cut;
}

export function conversationActivity(
  state: LayoutState,
  activity: ConversationActivity,
  now: number,
  untitled: string,
): LayoutState {
  const { conversationId: id } = activity;
  const ephemeralId = state.ephemeralId === id ? null : state.ephemeralId;
  const add = activity.wasEphemeral && !state.optimistic.some((entry) => entry.id === id);
  const optimistic = add
    ? [...state.optimistic, { id, title: optimisticTitle(activity.title, untitled), created_at: now, last_activity_at: now }]
    : state.optimistic;
  return { ...state, ephemeralId, optimistic, refreshKey: state.refreshKey + 1 };
}

export function optimisticAbsorbed(state: LayoutState, id: string): LayoutState {
  return {
    ...state,
    optimistic: state.optimistic.filter((entry) => entry.id !== id),
    titledOptimisticIds: state.titledOptimisticIds.filter((titled) => titled !== id),
  };
}

export function optimisticTitled(state: LayoutState, id: string, title: string): LayoutState {
  const optimistic = state.optimistic.map((entry) => (entry.id === id && entry.title !== title ? { ...entry, title } : entry));
  const titledOptimisticIds = state.titledOptimisticIds.includes(id)
    ? state.titledOptimisticIds
    : [...state.titledOptimisticIds, id];
  return { ...state, optimistic, titledOptimisticIds };
}

// What the main pane shows for a layout.
export type MainPane =
  | { kind: "conversation"; id: string; isFirstOpen: boolean; isEphemeral: boolean }
  | { kind: "bridge" }
  | { kind: "empty" };

export function mainPane(state: LayoutState): MainPane {
  if (state.center === "bridge") return { kind: "bridge" };
  if (state.activeId === null) return { kind: "empty" };
  return {
    kind: "conversation",
    id: state.activeId,
    isFirstOpen: !state.openedIds.includes(state.activeId),
    isEphemeral: state.activeId === state.ephemeralId,
  };
}

export const kDockMinWidth = 360;
export const kDockMaxWidth = 900;

// The dock's width while its handle is dragged: never under 360, never over 900 or half
// the room right of the sidebar.
export function dragDockWidth(dockRight: number, sidebarWidth: number, pointerX: number): number {
  const limit = Math.min(kDockMaxWidth, (dockRight - sidebarWidth) / 2);
  return Math.max(kDockMinWidth, Math.min(limit, dockRight - pointerX));
}
