import { createRoot } from "react-dom/client";

import { EnvInputModal } from "../../src/chat/env/EnvInputModal";
import type { ChatAction } from "../../src/chat/store/types";
import { CreditHistoryModal } from "../../src/credit/CreditHistoryModal";
import { createCreditDialogs } from "../../src/credit/credit_dialogs";
import { createCreditStore } from "../../src/credit/credit_store";
import { createHistoryStore } from "../../src/credit/history_store";
import { I18nProvider } from "../../src/i18n";
import { sessionStore } from "../../src/session/session";
import { createToastQueue } from "../../src/ui/toast_queue";
import { emit, kConversation, store } from "../stream";
import * as stream from "../stream";
import { probe, setProbeStyle } from "./probe_prelude";
import { kCreditRows, kEnd, kEnvFields, kReplies, kToolStarts } from "./stall_cases";

// The stall cases: window.__stall(name) sends one hostile reply or record to the page
// as the backend relays it and returns the worst gap between painted frames while it
// arrives and in the seconds after it ended, and whether the reply's end (or the note
// that it was cut) is on screen at the end.

const kTickMs = 8;
const kTicks = 600;  // a reply arrives over about five seconds, whatever its size
const kAfterMs = 4000;
// The end of a reply must show within this of the stream's end.
const kEndShownMs = 30_000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Frame gaps from now on, split at the moment `ended` is called.
function frameGaps() {
  let last = performance.now();
  let endedAt = Infinity;
  let during = 0;
  let after = 0;
  let frames = 0;
  let on = true;
  const frame = (now: number) => {
    const gap = now - last;
    last = now;
    frames += 1;
    if (now <= endedAt) during = Math.max(during, gap);
    else after = Math.max(after, gap);
    if (on) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return {
    ended: () => {
      endedAt = performance.now();
    },
    stop: () => {
      on = false;
      return { worstGapDuringMs: Math.round(during), worstGapAfterMs: Math.round(after), frames };
    },
  };
}

const ids = (n: string) => ({ conversation_id: kConversation, message_id: `stall-${n}` });

function startTurn() {
  store.getState().setMessages(kConversation, []);
  store.getState().setActive(kConversation, true);
  store.getState().setPending(kConversation, { userText: "Go", attachments: [], agentText: "", status: "sending", turnStartedAt: Date.now() });
}

// The reply stored, as the stream's end leaves it: the pending row gives way to it.
function endTurn(name: string, content: string) {
  const turn = store.getState().pending[kConversation];
  store.getState().setMessages(kConversation, [
    { id: `stall-${name}`, conversation_id: kConversation, role: "agent", content, status: "complete", created_at: Date.now(), ...(turn?.toolCalls ? { toolCalls: turn.toolCalls } : {}) },
  ]);
  store.getState().setPending(kConversation, null);
  store.getState().setActive(kConversation, false);
}

async function waitFor(test: () => boolean, ms: number) {
  const until = performance.now() + ms;
  while (!test() && performance.now() < until) await sleep(50);
  return test();
}

async function reply(name: string, text: string) {
  startTurn();
  const gaps = frameGaps();
  emit("chat:phase", { ...ids(name), phase: "responding" });
  const chunk = Math.max(192, Math.ceil(text.length / kTicks));
  for (let sent = 0; sent < text.length; sent += chunk) {
    emit("chat:chunk", { ...ids(name), delta: text.slice(sent, sent + chunk) });
    await sleep(kTickMs);
  }
  await waitFor(() => stream.revealed, 60_000);
  gaps.ended();
  endTurn(name, text);
  // The end shows as text at once while it is drawn; then drawn, all of the reply's view.
  const md = () => document.querySelector(".msg--agent .md");
  const endWait = performance.now();
  const endShown = await waitFor(() => (md()?.textContent ?? "").includes(kEnd), kEndShownMs);
  const endShownMs = Math.round(performance.now() - endWait);
  await waitFor(() => md()?.getAttribute("data-md-state") !== "drawing", kEndShownMs);
  const drawnMs = Math.round(performance.now() - endWait);
  await sleep(kAfterMs);
  return { ...gaps.stop(), endShown, endShownMs, drawnMs, cutNote: document.querySelector(".md-cut") !== null };
}

async function tools() {
  startTurn();
  const gaps = frameGaps();
  for (let i = 0; i < kToolStarts; i += 5) {
    for (let j = i; j < i + 5; j += 1) emit("chat:tool", { ...ids("tools"), kind: "start", data: { tool_use_id: `t${j}`, tool_name: "bash", input: { command: `cat file-${j}` } } });
    await sleep(kTickMs);
  }
  emit("chat:chunk", { ...ids("tools"), delta: kEnd });
  await waitFor(() => stream.revealed, 60_000);
  gaps.ended();
  endTurn("tools", kEnd);
  const endShown = await waitFor(() => (document.querySelector(".msg--agent .md")?.textContent ?? "").includes(kEnd), kEndShownMs);
  await sleep(kAfterMs);
  return { ...gaps.stop(), endShown, rows: document.querySelectorAll(".tool").length };
}

// A dialog drawn over the page in a root of its own, for `ms` after it opened.
async function overlay(node: React.ReactNode, ready: () => boolean) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const gaps = frameGaps();
  root.render(<I18nProvider>{node}</I18nProvider>);
  const shown = await waitFor(ready, 20_000);
  gaps.ended();
  await sleep(kAfterMs);
  const result = { ...gaps.stop(), shown, drawn: host.querySelectorAll("li, .env-modal__row:not([hidden])").length };
  root.unmount();
  host.remove();
  return result;
}

function envRequest() {
  const action: ChatAction = {
    action_id: "stall-env",
    action: "env_input",
    title: "",
    description: "The tool needs these.",
    payload: { env_vars: Array.from({ length: kEnvFields }, (_, i) => ({ key: `VAR_${i}`, label: `Variable ${i}`, required: i % 7 === 0 })) } as ChatAction["payload"],
    require_signature: false,
    status: "pending",
  };
  const scope = {
    threadId: "t",
    actionStatusChanged: () => {},
    toasts: createToastQueue(),
    commands: { envGet: () => Promise.resolve({ env_vars: [] }), envPut: () => Promise.resolve({}), actionResult: () => Promise.resolve(null) },
  };
  return overlay(<EnvInputModal action={action} scope={scope} onClose={() => {}} />, () => document.querySelector(".env-modal__row") !== null);
}

function creditHistory() {
  const rows = (kind: string) => Array.from({ length: kCreditRows }, (_, i) => ({ apiType: `model-${i}`, amount: kind === "charges" ? -0.01 : 5, createdAt: "2026-01-01T10:00:00Z" }));
  const history = createHistoryStore({
    fetch: (kind) => Promise.resolve(kind === "charges" ? { charges: rows(kind), pagination: { page: 1, pageSize: 20, hasMore: false } } : { topups: rows(kind), pagination: { page: 1, pageSize: 20, hasMore: false } }),
    warn: () => {},
  });
  const credit = createCreditStore({
    fetch: { balance: () => Promise.resolve({ creditBalance: 1, containerId: "ctr" }), pending: () => Promise.resolve({}), migration: () => Promise.resolve({}) },
    now: () => Date.now(),
    warn: () => {},
  });
  void credit.getState().refresh("balance");
  sessionStore.setState({ snapshot: { has_session: true, had_session: true, identity_paired: false, last_expiry_reason: null } });
  const dialogs = createCreditDialogs();
  dialogs.getState().openHistory();
  return overlay(
    <CreditHistoryModal store={history} credit={credit} dialogs={dialogs} refreshProfile={() => {}} openUrl={() => Promise.resolve()} />,
    () => document.querySelector(".credit-history__row") !== null,
  );
}

// The longest of the page's tasks and rendering steps while the case ran, by kind: what
// filled a long gap.
function longest() {
  return [...probe.tasks, ...probe.renders]
    .sort((a, b) => b.dur - a.dur)
    .slice(0, 4)
    .map((span) => `${span.kind} ${Math.round(span.dur)} ms`);
}

async function stall(name: string, css = "") {
  setProbeStyle(css);
  probe.reset();
  probe.on = true;
  try {
    return { ...(await stallCase(name)), longest: longest() };
  } finally {
    probe.on = false;
  }
}

async function stallCase(name: string) {
  const make = kReplies[name];
  if (make) {
    const text = make();
    return { name, chars: text.length, ...(await reply(name, text)) };
  }
  if (name === "tools") return { name, ...(await tools()) };
  if (name === "env") return { name, ...(await envRequest()) };
  if (name === "credit") return { name, ...(await creditHistory()) };
  throw new Error(`no stall case ${name}`);
}

declare global {
  interface Window {
    __stall?: (name: string, css?: string) => Promise<unknown>;
  }
}
window.__stall = stall;
