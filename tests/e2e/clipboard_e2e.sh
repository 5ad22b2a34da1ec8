#!/usr/bin/env bash
# The desktop shell's commands in the real app through the page's own bridge: the system
# clipboard written and read back, the floating chat window opened and closed from its
# own page (the app goes on), and the controlled browser (a stand-in program) started,
# answering /json/version on loopback, and stopped with its whole process group.
# Usage: clipboard_e2e.sh <path to kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: clipboard_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: clipboard_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=clipboard_e2e
source "$(dirname "$0")/lib/webdriver.sh"
trap stop_driver EXIT

mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" KRCHATROOM_HOME="$work/home/state"
export KESTRELON_BROWSER_PROGRAM="$(cd "$(dirname "$0")/../data/browser" && pwd)/fake_browser"
export FAKE_BROWSER_RECORD="$work/browser-record"
if curl -s -m 2 -o /dev/null http://127.0.0.1:9333/ 2>/dev/null; then
  echo "$e2e_name: something already listens on 127.0.0.1:9333; skipping"
  exit 77
fi
start_driver
create_session

# check NAME JSON PYTHON-ASSERTIONS: `r` is the parsed JSON.
check() {
  python3 -c 'import json,sys
r = json.loads(sys.argv[2])
exec(sys.argv[3])' "$1" "$2" "$3" || fail "$1: $2"
}

text='Kestrelon é 你好 🦊 "quoted" \ back'
round="$(page 'k.invoke("clipboard_write", {text: '"$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$text")"'})
  .then(w => k.invoke("clipboard_read", {}).then(t => done({w, t})))')"
export E2E_TEXT="$text"
check clipboard "$round" 'import os; t = os.environ["E2E_TEXT"]
assert r["w"] == {"ok": True, "bytes": len(t.encode()), "backend": "gtk"}, r
assert r["t"] == t, r'
echo "$e2e_name: clipboard written and read back"

opened="$(page 'k.invoke("floating_chat_open", {conversationId: "e2e-conv"})
  .then(v => k.invoke("plugin:window|labels", {}).then(labels => done({v, labels})))')"
check floating "$opened" 'assert r["v"] is None and "floating-chat" in r["labels"], r'
request GET "/session/$session/window" || fail "no current window"
main_handle="$(field "$work/reply.json" '["value"]')"
floating_handle=""
# The driver lists a window besides the main one; its handle is kept in floating_handle.
second_window_listed() {
  request GET "/session/$session/window/handles" || fail "no window handles"
  floating_handle="$(python3 -c 'import json,sys
handles = json.load(open(sys.argv[1]))["value"]
print(next((h for h in handles if h != sys.argv[2]), ""))' "$work/reply.json" "$main_handle")"
  [ -n "$floating_handle" ]
}
await_state 10 second_window_listed || fail "the floating window is not among the driver's windows"
request POST "/session/$session/window" "{\"handle\": \"$floating_handle\"}" || fail "could not switch to the floating window"
where="$(page 'done({hash: location.hash})')"
check hash "$where" 'assert r["hash"] == "#floating-chat?conv=e2e-conv", r'
# The page's own close: its close button when it shows one, else the window operation it uses.
quiet=1 page 'const button = document.querySelector(".floating-chat__close");
if (button) { button.click(); done(true); } else { k.invoke("plugin:window|close", {}).then(() => done(true)); }' >/dev/null || true
request POST "/session/$session/window" "{\"handle\": \"$main_handle\"}" || fail "could not switch back to the main window"
# The app no longer lists the floating window; its labels are kept in labels.
floating_window_gone() {
  labels="$(page 'k.invoke("plugin:window|labels", {}).then(done)')"
  python3 -c 'import json,sys; sys.exit(0 if "floating-chat" not in json.loads(sys.argv[1]) else 1)' "$labels"
}
await_state 10 floating_window_gone || true
check closed "$labels" 'assert r == ["main"], r'
echo "$e2e_name: floating window opened on its conversation and closed; the app goes on"

started="$(page 'k.invoke("browser_start", {}).then(v => done({ok: true, v}), e => done({ok: false, e}))')"
check browser_start "$started" 'assert r["ok"] and r["v"]["running"] is True and r["v"]["port"] == 9333, r'
version="$(curl -s -m 5 http://127.0.0.1:9333/json/version)" || fail "nothing answers on 127.0.0.1:9333"
check json_version "$version" 'assert "webSocketDebuggerUrl" in r, r'
[ "$(stat -c %a "$work/data/com.kestrelonhub.app/browser-cdp-port")" = 600 ] || fail "the port file is not 0600"
[ "$(stat -c %a "$work/data/com.kestrelonhub.app/browser-profile")" = 700 ] || fail "the profile folder is not 0700"
helper="$(sed -n 's/^helper=//p' "$FAKE_BROWSER_RECORD")"
[ -n "$helper" ] && kill -0 "$helper" 2>/dev/null || fail "the browser's helper process is not running"
stopped="$(page 'k.invoke("browser_stop", {}).then(v => done({ok: true, v}), e => done({ok: false, e}))')"
check browser_stop "$stopped" 'assert r["ok"] and r["v"]["running"] is False, r'
await_state 5 '! alive "$helper"' || fail "the browser's helper outlived the stop"
! curl -s -m 2 -o /dev/null http://127.0.0.1:9333/json/version || fail "the port still answers after the stop"
[ ! -e "$work/data/com.kestrelonhub.app/browser-cdp-port" ] || fail "the port file outlived the stop"
echo "$e2e_name: browser started on loopback and stopped with its process group"

if ! quiet=1 request DELETE "/session/$session"; then
  grep -q '"no such window"' "$work/reply.json" || fail "could not end the session"
fi
session=""
app_gone || fail "the app still runs after its session ended"
echo "$e2e_name: passed"
