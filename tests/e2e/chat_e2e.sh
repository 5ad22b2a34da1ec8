#!/usr/bin/env bash
# The chat end to end: the real app under WebKitWebDriver, the real tool as its child
# and the stand-in service. Signed in through the browser road, the script drives the
# page's own controls: a message typed into the composer and sent streams its reply in
# piece by piece; a second, slow turn is stopped from the composer and ends stopped
# with its tool process gone; the thread shows in the sidebar under the title the
# service gave it and is found by the sidebar's search; a like on the reply reaches
# the service.
# Usage: chat_e2e.sh <kestrelon-app> <build folder>   (the folder holds cli/kestrelon and
# devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: chat_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: chat_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=chat_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -n "$session" ]; then
    report_page_text
    quiet=1 request GET "/session/$session/screenshot" && python3 -c 'import base64,json,sys
open(sys.argv[2], "wb").write(base64.b64decode(json.load(open(sys.argv[1]))["value"]))' \
      "$work/reply.json" "$build/chat-e2e-failure.png" && echo "$e2e_name: screenshot in $build/chat-e2e-failure.png" >&2
  fi
  stop_scratch_user
}
trap cleanup EXIT

start_stand_in

# A returning user: the first-run guide was seen before.
make_scratch_user returning

# Page scripts below wait inside the page for up to 20 s.
open_app_session 30000

# ---- sign in through the browser road ----------------------------------------------
sign_in_through_browser

# Signed in, the app opens the newest thread; the turns below go to a new one.
composer=".composer__input"
wait_for 'document.querySelector("'"$composer"'") !== null' 30000 "the composer never showed after sign-in" >/dev/null
click '//nav[contains(@class, "threads")]//button[contains(., "New chat")]'
wait_for 'document.querySelector(".conversation__content[data-state=hero]") !== null' 10000 "New chat did not open an empty conversation" >/dev/null
echo "$e2e_name: signed in; a new chat is open"

# What the page saw, recorded as it happens: each text the streaming reply row showed,
# and the backend's end-of-turn events.
js 'window.__e2e = {texts: [], ends: []};
const row = () => document.querySelector(".msg--agent.msg--pending .md");
new MutationObserver(() => { const el = row(); if (!el) return; const text = el.innerText.trim(); const texts = window.__e2e.texts;
  if (text !== "" && texts[texts.length - 1] !== text) texts.push(text); })
  .observe(document.body, {subtree: true, childList: true, characterData: true});
Promise.all(["chat:done", "chat:interrupted"].map((name) => k.listen(name, (e) => window.__e2e.ends.push({name, ...e.payload}))))
  .then(() => done(true));' >/dev/null

# ---- a turn, streamed in --------------------------------------------------------------
send_button='button.composer__send[aria-label="Send"]'
stop_button='button.composer__send[aria-label="Stop"]'
type_into "$composer" "Tell me about migratory birds dev:title=Migratory_birds"
click "$send_button"
wait_for 'window.__e2e.ends.length >= 1' 20000 "the first turn never ended" >/dev/null
expect 'window.__e2e.ends[0].name === "chat:done" || JSON.stringify(window.__e2e.ends)' "the first turn's end"
# The stored reply replaces the streamed row once the service has it.
wait_for '(() => { const el = document.querySelector(".msg--agent:not(.msg--pending) .msg__content");
  return el && el.innerText.includes("You said:") && document.querySelector(".msg--pending") === null; })()' \
  20000 "the stored reply never replaced the streamed one" >/dev/null
expect '(() => { const final = document.querySelector(".msg--agent:not(.msg--pending) .msg__content").innerText.trim();
  if (!final.startsWith("Hello from your cloud agent. You said: Tell me about migratory birds")) return "final reply " + final;
  const texts = window.__e2e.texts;
  return texts.some((t) => t.length < final.length && final.startsWith(t)) || "no partial reply was on screen before " + JSON.stringify(final) + "; the row showed " + JSON.stringify(texts); })()' \
  "the reply did not stream in"
conversation="$(js 'done(window.__e2e.ends[0].conversation_id);')"
conversation="${conversation//\"/}"
echo "$e2e_name: the reply streamed in"

# ---- a slow turn, stopped mid-stream --------------------------------------------------
js 'window.__e2e.texts = []; done(true);' >/dev/null
type_into "$composer" "Count slowly for me dev:slow"
click "$send_button"
wait_for 'window.__e2e.texts.some((t) => t.includes("word-3"))' 20000 "the slow reply never started streaming" >/dev/null
asks="$(pgrep -f -- "^$managed_tool ask --raw-sse" || true)"
[ -n "$asks" ] || fail "no tool process runs the streaming ask"
click "$stop_button"
wait_for 'window.__e2e.ends.length >= 2' 20000 "the stopped turn never ended" >/dev/null
expect '(() => { const e = window.__e2e.ends[1];
  return (e.name === "chat:interrupted" && e.stopped === true && e.has_text === true && e.conversation_id === "'"$conversation"'") || JSON.stringify(e); })()' \
  "the stopped turn's end"
wait_for '(() => { const row = document.querySelector(".msg--agent.msg--pending");
  return row && row.querySelector(".msg-notice") && row.innerText.includes("word-3") && !row.innerText.includes("word-600"); })()' \
  10000 "the stopped turn shows no stop notice with its partial text" >/dev/null
for pid in $asks; do
  await_state 5 "! kill -0 $pid 2>/dev/null" || true
  kill -0 "$pid" 2>/dev/null && fail "the tool process $pid still runs after the stop"
done
echo "$e2e_name: the slow turn stopped mid-stream; its tool process is gone"

# ---- the thread in the sidebar, and found by the sidebar's search ---------------------
wait_for '[...document.querySelectorAll(".thread-row__title")].some((el) => el.innerText.trim() === "Migratory birds")' \
  20000 "the sidebar never listed the thread under its title" >/dev/null
click '//nav[contains(@class, "threads")]//button[contains(., "Search chats")]'
wait_for 'document.querySelector(".search__field") !== null' 10000 "the search dialog never opened" >/dev/null
type_into ".search__field" "migratory"
wait_for '[...document.querySelectorAll(".search__result .search__title")].some((el) => el.innerText.trim() === "Migratory birds")' \
  20000 "the sidebar search never found the thread" >/dev/null
click ".search__close"
echo "$e2e_name: the sidebar lists the thread under its title and its search finds it"

# ---- a like on the reply reaches the service ------------------------------------------
like='.msg--agent:not(.msg--pending) button[aria-label="Good response"]'
click "$like"
wait_for 'document.querySelector('"'$like'"').getAttribute("aria-pressed") === "true"' 10000 "the like button never showed pressed" >/dev/null
# The service holds exactly one like, for the reply.
service_holds_like() {
  python3 - "$origin" "$conversation" <<'CHECK'
import json, sys, urllib.request
origin, thread = sys.argv[1], sys.argv[2]
def call(path, body=None):
    request = urllib.request.Request(origin + "/ai/api/zelto" + path, headers={"Authorization": "Bearer e2e", "Content-Type": "application/json"},
                                     data=None if body is None else json.dumps(body).encode(), method="GET" if body is None else "POST")
    return json.load(urllib.request.urlopen(request, timeout=10))
replies = [m["message_id"] for m in call("/messages?thread_id=" + thread)["messages"] if m["role"] == "assistant"]
feedbacks = call("/feedback/batch-query", {"thread_id": thread, "message_ids": replies})["feedbacks"]
if [f["feedback_type"] for f in feedbacks.values()] == ["like"]:
    sys.exit(0)
print("feedbacks of", replies, ":", feedbacks, file=sys.stderr)
sys.exit(1)
CHECK
}
await_state 5 'service_holds_like 2>/dev/null' || service_holds_like || fail "the service holds no like for the reply"
echo "$e2e_name: passed"
