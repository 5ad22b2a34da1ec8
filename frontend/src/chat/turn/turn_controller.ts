import { createStore, type StoreApi } from "zustand/vanilla";

import { formatChatTurnError } from "../../backend/errors";
import type { ChatSendArgs, ChatSendResult, ChatStopResult, JsonObject, WorkspaceFileRef } from "../../backend/records";
import type { ConversationActivity } from "../../shell/layout_state";
import type { ToastRequest } from "../../ui/toast_queue";
import type { ConversationStore, Message, PendingTurn } from "../store";
import { emptyFeedback, readFeedbackMap, type FeedbackMap } from "../actions/feedback_map";
import { feedbackIds, finalizedReply, imagePaths, localUserRow, mergeLoaded, readMessageList, regenerationSource, sameList } from "./messages";
import { editQueued, nextQueued, type QueuedMessage } from "./queue";
import { freshBook, kHeldReloadMs, reconcilePlan, type FinalizeReason, type ReloadBook } from "./reconcile";

// One conversation's turns: loading, sending, stopping, queueing, regenerating, and
// bringing what streamed in together with what the service stores later. The window's
// ConversationStore holds what outlives the controller; the rest lives here.

export interface TurnCommands {
  messagesList(id: string): Promise<unknown>;
  runsGet(threadId: string): Promise<unknown>;
  send(args: ChatSendArgs): Promise<ChatSendResult>;
  stop(id: string): Promise<ChatStopResult>;
  hideForRegenerate(threadId: string, messageId: string): Promise<unknown>;
  feedbackQuery(threadId: string, messageIds: string[]): Promise<unknown>;
  downloadWorkspaceFile(workspacePath: string): Promise<string>;
  openLocalFile(path: string): Promise<unknown>;
  debug(ev: string, cid: string, mid: string | null, extra: JsonObject): Promise<unknown>;
}

export interface TurnControllerDeps {
  conversationId: string;
  isEphemeral: boolean;
  store: ConversationStore;
  commands: TurnCommands;
  toast(request: ToastRequest): void;
  t(key: string): string;
  now(): number;
  newId(): string;
  onActivity?: ((activity: ConversationActivity) => void) | undefined;
  warn?: (message: string, detail: unknown) => void;
  // Runs a load after the current work; a zero-delay timer unless a test says otherwise.
  defer?: (run: () => void) => void;
}

export interface TurnUiState {
  queue: QueuedMessage[];
  stopping: boolean;
  regeneratingId: string | null;
  loadError: string | null;
  feedback: FeedbackMap;
  model: string | null;
}

export const kRevealPollMs = 16;
export const kRevealPolls = 200;
export const kFocusRefreshGapMs = 5000;

const kStopOkMs = 2000;
const kStopNoticeMs = 4000;

export function isRunning(turn: PendingTurn | null): boolean {
  return turn !== null && turn.done !== true && turn.status !== "failed" && turn.status !== "incomplete" && turn.status !== "stopped";
}

const kNoMessages: Message[] = [];

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class TurnController {
  readonly ui: StoreApi<TurnUiState>;
  private readonly deps: TurnControllerDeps;
  private readonly id: string;
  private ephemeral: boolean;
  private book: ReloadBook = freshBook();
  private revealed = true;
  private busy = false;
  private lastFocusRefresh = 0;
  private feedbackKey: string | null = null;
  private feedbackList: Message[] | null = null;
  private feedbackSeq = 0;
  // Stopped until start() and again after dispose(); React may run the pair more than
  // once for one mounted controller, so start() must undo dispose().
  private disposed = true;
  private tick = 0;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private unsubscribe: (() => void) | null = null;

  constructor(deps: TurnControllerDeps) {
    this.deps = deps;
    this.id = deps.conversationId;
    this.ephemeral = deps.isEphemeral;
    this.ui = createStore<TurnUiState>()(() => ({
      queue: [],
      stopping: false,
      regeneratingId: null,
      loadError: null,
      feedback: emptyFeedback,
      model: null,
    }));
  }

  // Loads at every start; later loads follow the conversation's refresh tick.
  start(): void {
    if (!this.disposed) return;
    this.disposed = false;
    this.tick = this.deps.store.getState().refreshTick[this.id] ?? 0;
    this.unsubscribe = this.deps.store.subscribe(() => this.onStoreChange());
    this.requestLoad();
    this.syncFeedback();
  }

  dispose(): void {
    this.disposed = true;
    this.unsubscribe?.();
    this.unsubscribe = null;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  // The shell stops calling a conversation ephemeral after its first turn.
  setEphemeral(ephemeral: boolean): void {
    if (ephemeral === this.ephemeral) return;
    this.ephemeral = ephemeral;
    this.requestLoad();
  }

  get isEphemeral(): boolean {
    return this.ephemeral;
  }

  setModel(model: string | null): void {
    this.ui.setState({ model });
  }

  // The view tells whether the streamed text is all on screen; the end of a turn waits
  // for it so the stored reply does not replace a half-revealed one.
  setRevealed(revealed: boolean): void {
    this.revealed = revealed;
  }

  private get pending(): PendingTurn | null {
    return this.deps.store.getState().pending[this.id] ?? null;
  }

  private get messages(): Message[] {
    return this.deps.store.getState().messages[this.id] ?? kNoMessages;
  }

  private get active(): boolean {
    return this.deps.store.getState().active[this.id] === true;
  }

  get running(): boolean {
    return isRunning(this.pending);
  }

  private later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.disposed) run();
    }, ms);
    this.timers.add(timer);
  }

  private debug(ev: string, mid: string | null, extra: JsonObject): void {
    this.deps.commands.debug(ev, this.id, mid, extra).catch(() => {});
  }

  // ---- loading ----------------------------------------------------------------------

  // Loads after a zero-delay timer, and only while no turn of this window is under way.
  requestLoad(): void {
    const run = () => {
      if (!this.disposed && !this.active) void this.load();
    };
    if (this.deps.defer) this.deps.defer(run);
    else this.later(0, run);
  }

  reload(): void {
    this.ui.setState({ loadError: null });
    this.requestLoad();
  }

  async load(): Promise<void> {
    const { store, commands } = this.deps;
    if (this.ephemeral) {
      store.getState().setMessages(this.id, []);
      store.getState().setLoaded(this.id, true);
      return;
    }
    try {
      const list = readMessageList(await commands.messagesList(this.id));
      if (this.disposed) return;
      if (!this.active) await this.reconcile(list);
      const merged = mergeLoaded(this.messages, list);
      if (!sameList(store.getState().messages[this.id], merged)) store.getState().setMessages(this.id, merged);
      this.ui.setState({ loadError: null });
    } catch (error) {
      const text = formatChatTurnError(error) ?? (error instanceof Error ? error.message : null);
      if (text) this.ui.setState({ loadError: text });
      this.deps.warn?.("load failed:", text ?? error);
    }
    store.getState().setLoaded(this.id, true);
  }

  private backoffBump(delayMs: number): void {
    this.later(delayMs, () => {
      if (this.pending) this.deps.store.getState().bumpRefresh(this.id);
    });
  }

  private async reconcile(list: Message[]): Promise<void> {
    const turn = this.pending;
    const plan = reconcilePlan(turn, list, this.book);
    const { store } = this.deps;
    switch (plan.kind) {
      case "keep":
        return;
      case "drop":
        if (turn) this.debug("pending_cleared", null, plan.extra);
        store.getState().setPending(this.id, null);
        this.book = plan.resetAll ? freshBook() : { ...this.book, tries: 0 };
        return;
      case "finalize":
        this.finalizeLocally(plan.reason);
        return;
      case "wait_held":
        this.backoffBump(kHeldReloadMs);
        return;
      case "local_user_row": {
        if (!turn) return;
        store.getState().setMessages(this.id, [...this.messages, localUserRow(this.id, turn.userText, this.deps.now())]);
        store.getState().setPending(this.id, null);
        this.book = freshBook();
        this.debug("pending_finalized_local", null, { reason: "user_row_never_landed", bytes: turn.userText.length });
        return;
      }
      case "backoff": {
        this.book = { ...this.book, tries: this.book.tries + 1 };
        this.backoffBump(plan.delayMs);
        if (plan.probe === "none") return;
        this.book = { ...this.book, probed: true };
        const active = await this.probeRun();
        if (plan.probe === "finalize_if_inactive" && active === false) this.finalizeLocally("run_inactive_probe");
        if (plan.probe === "hold_if_active" && active === true) {
          this.book = { ...this.book, held: true };
          this.debug("handoff_hold", null, { reason: "active_run" });
        }
        return;
      }
    }
  }

  // true or false when the service says so; null for any other answer or a failure.
  private async probeRun(): Promise<boolean | null> {
    try {
      const answer: unknown = await this.deps.commands.runsGet(this.id);
      if (typeof answer !== "object" || answer === null) return null;
      const flag = (answer as Record<string, unknown>).has_active_run;
      return typeof flag === "boolean" ? flag : null;
    } catch {
      return null;
    }
  }

  // Keeps what streamed as a local reply when the service's copy is not coming.
  private finalizeLocally(reason: FinalizeReason): void {
    const turn = this.pending;
    if (!turn || turn.agentText.trim() === "") return;
    const { store } = this.deps;
    store.getState().setMessages(this.id, [...this.messages, finalizedReply(this.id, turn, this.deps.now())]);
    store.getState().setPending(this.id, null);
    this.book = freshBook();
    this.debug("pending_finalized_local", turn.messageId ?? null, {
      reason,
      bytes: turn.agentText.length,
      has_mid: turn.messageId !== undefined,
    });
  }

  // ---- turns ------------------------------------------------------------------------

  submit(text: string, images: string[], files: WorkspaceFileRef[]): void {
    if (this.running || this.busy) {
      const item: QueuedMessage = { id: this.deps.newId(), text, images, files };
      this.ui.setState((s) => ({ queue: [...s.queue, item] }));
      return;
    }
    void this.beginTurn(text, images, files);
  }

  async beginTurn(text: string, images: string[], files: WorkspaceFileRef[]): Promise<void> {
    const { store, commands } = this.deps;
    this.busy = true;
    this.finalizeLocally("overtaken_by_new_turn");
    store.getState().setActive(this.id, true);
    this.debug("turn_begin", null, { text_len: text.length });
    const turn: PendingTurn = {
      userText: text,
      attachments: images.map((path) => ({ path, media_type: "image/*" })),
      agentText: "",
      status: "sending",
      turnStartedAt: this.deps.now(),
    };
    if (files.length > 0) turn.fileBlocks = files;
    store.getState().setPending(this.id, turn);
    const wasEphemeral = this.ephemeral;
    this.deps.onActivity?.({ conversationId: this.id, title: text, wasEphemeral });

    const args: ChatSendArgs = { conversation_id: this.id, text, images };
    if (wasEphemeral) {
      args.create_new = true;
      args.new_conversation_id = this.id;
    }
    const model = this.ui.getState().model;
    if (model) args.model = model;
    if (files.length > 0) args.files = files;
    // The backend creates the conversation with this turn; a later turn must not ask again.
    this.ephemeral = false;

    try {
      const result = await commands.send(args);
      store.getState().setPending(this.id, (old) => {
        if (!old) return old;
        const next: PendingTurn = { ...old, done: true };
        if (typeof result?.message_id === "string" && result.message_id !== "") next.messageId = result.message_id;
        return next;
      });
      await this.waitRevealed();
      store.getState().setActive(this.id, false);
      store.getState().bumpRefresh(this.id);
    } catch (error) {
      store.getState().setPending(this.id, (old) => (old ? { ...old, status: "failed", done: true, error: formatChatTurnError(error) ?? "" } : old));
      store.getState().setActive(this.id, false);
    } finally {
      this.busy = false;
    }
    this.drain();
  }

  private async waitRevealed(): Promise<void> {
    for (let polls = 0; polls < kRevealPolls && !this.revealed && !this.disposed; polls += 1) await sleep(kRevealPollMs);
  }

  // The next queued message goes once the running turn has ended.
  private drain(): void {
    if (this.disposed || this.busy || this.running) return;
    const { item, rest } = nextQueued(this.ui.getState().queue);
    if (item === null) {
      if (rest.length !== this.ui.getState().queue.length) this.ui.setState({ queue: rest });
      return;
    }
    this.ui.setState({ queue: rest });
    void this.beginTurn(item.text, item.images, item.files);
  }

  removeQueued(id: string): void {
    this.ui.setState((s) => ({ queue: s.queue.filter((item) => item.id !== id) }));
  }

  editQueued(id: string, text: string): void {
    this.ui.setState((s) => ({ queue: editQueued(s.queue, id, text) }));
  }

  retry(): void {
    const turn = this.pending;
    if (!turn || this.active || this.busy) return;
    void this.beginTurn(turn.userText, turn.attachments.map((a) => a.path), []);
  }

  async stop(): Promise<void> {
    const { commands, t } = this.deps;
    if (!this.running || this.ui.getState().stopping) return;
    this.ui.setState({ stopping: true, queue: [] });
    try {
      const result = await commands.stop(this.id);
      const message = typeof result?.message === "string" ? result.message : "";
      if (result?.success === true && !message.includes("did not stop")) {
        this.deps.toast({ title: t("chat.stop.success"), status: "success", autoClose: kStopOkMs });
      } else {
        const request: ToastRequest = { title: t("chat.stop.signalSent"), status: "info", autoClose: kStopNoticeMs };
        if (message !== "") request.description = message;
        this.deps.toast(request);
      }
    } catch (error) {
      const request: ToastRequest = { title: t("chat.stop.failed"), status: "error", autoClose: kStopNoticeMs };
      const text = formatChatTurnError(error);
      if (text) request.description = text;
      this.deps.toast(request);
    }
    this.ui.setState({ stopping: false });
    this.deps.store.getState().bumpRefresh(this.id);
  }

  // ---- regenerating -----------------------------------------------------------------

  private async restartFrom(markId: string, hideId: string, cutAt: number, text: string, images: string[]): Promise<void> {
    const { commands, store, t } = this.deps;
    this.ui.setState({ regeneratingId: markId });
    try {
      await commands.hideForRegenerate(this.id, hideId);
    } catch (error) {
      const request: ToastRequest = { title: t("chat.feedback.regenerateFailed"), status: "error" };
      const detail = formatChatTurnError(error);
      if (detail) request.description = detail;
      this.deps.toast(request);
      this.ui.setState({ regeneratingId: null });
      return;
    }
    store.getState().setMessages(this.id, this.messages.slice(0, cutAt));
    this.ui.setState({ feedback: emptyFeedback });
    try {
      await this.beginTurn(text, images, []);
    } finally {
      this.ui.setState({ regeneratingId: null });
    }
  }

  private get canRestart(): boolean {
    return this.ui.getState().regeneratingId === null && this.pending === null && !this.busy;
  }

  async regenerate(messageId: string): Promise<void> {
    if (!this.canRestart) return;
    const source = regenerationSource(this.messages, messageId);
    if (!source) return;
    await this.restartFrom(messageId, source.message.id, source.index, source.message.content.trim(), imagePaths(source.message));
  }

  async editAndRegenerate(messageId: string, text: string): Promise<void> {
    if (!this.canRestart || text.trim() === "") return;
    const list = this.messages;
    const index = list.findIndex((m) => m.id === messageId);
    const message = list[index];
    if (!message || message.role !== "user" || message.isPush === true) return;
    await this.restartFrom(messageId, messageId, index, text.trim(), imagePaths(message));
  }

  // ---- the rest ---------------------------------------------------------------------

  // Window focus, page visibility and the backend's focus event all land here.
  focusRefresh(): void {
    const turn = this.pending;
    if (this.ephemeral || this.active) return;
    if (turn && (turn.status === "failed" || turn.status === "incomplete" || turn.status === "stopped")) return;
    const now = this.deps.now();
    if (now - this.lastFocusRefresh < kFocusRefreshGapMs) return;
    this.lastFocusRefresh = now;
    void this.load();
  }

  async openFile(file: WorkspaceFileRef): Promise<void> {
    const { commands, t } = this.deps;
    const failed = (error?: unknown) => {
      const request: ToastRequest = { title: t("chat.attachFailed"), status: "error" };
      const detail = error === undefined ? null : formatChatTurnError(error);
      if (detail) request.description = detail;
      this.deps.toast(request);
    };
    if (!file.workspace_path) {
      failed();
      return;
    }
    try {
      const path = await commands.downloadWorkspaceFile(file.workspace_path);
      await commands.openLocalFile(path);
    } catch (error) {
      failed(error);
    }
  }

  actionStatusChanged(actionId: string, status: string): void {
    const { store } = this.deps;
    const change = <T extends { actions?: Message["actions"] }>(item: T): T => {
      if (!item.actions?.some((a) => a.action_id === actionId)) return item;
      return { ...item, actions: item.actions.map((a) => (a.action_id === actionId ? { ...a, status } : a)) };
    };
    const list = this.messages;
    const next = list.map(change);
    if (next.some((m, i) => m !== list[i])) store.getState().setMessages(this.id, next);
    store.getState().setPending(this.id, (old) => (old ? change(old) : old));
  }

  // ---- feedback ---------------------------------------------------------------------

  private onStoreChange(): void {
    const tick = this.deps.store.getState().refreshTick[this.id] ?? 0;
    if (tick !== this.tick) {
      this.tick = tick;
      this.requestLoad();
    }
    this.syncFeedback();
    this.drain();
  }

  // Asks for the ratings whenever the set of rated-able replies changes; only the
  // newest answer counts.
  syncFeedback(): void {
    if (this.ephemeral || this.disposed) return;
    // Streaming changes the store many times a second; only a new message list matters.
    const list = this.messages;
    if (list === this.feedbackList) return;
    this.feedbackList = list;
    const ids = feedbackIds(list);
    const key = JSON.stringify(ids);
    if (key === this.feedbackKey) return;
    this.feedbackKey = key;
    const seq = ++this.feedbackSeq;
    if (ids.length === 0) {
      this.ui.setState({ feedback: emptyFeedback });
      return;
    }
    this.deps.commands.feedbackQuery(this.id, ids).then(
      (answer) => {
        if (seq === this.feedbackSeq && !this.disposed) this.ui.setState({ feedback: readFeedbackMap(answer) });
      },
      () => {
        if (seq === this.feedbackSeq && !this.disposed) this.ui.setState({ feedback: emptyFeedback });
      },
    );
  }
}
