#!/usr/bin/env bash
# Drives the real desktop app through WebKitWebDriver over the W3C WebDriver protocol:
# reads the page, calls commands through the page bridge, and saves a screenshot.
# Usage: app_e2e.sh <path to kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: app_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: app_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=app_e2e
source "$(dirname "$0")/lib/webdriver.sh"
trap stop_driver EXIT

mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache"
start_driver
create_session

# Runs an async script that settles with {ok, value}; prints the reply's value as JSON.
invoke() {
  local name="$1" args="$2" script body
  script='const done = arguments[arguments.length - 1];
const wait = (n) => window.__kestrelon ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("bridge missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => window.__kestrelon.invoke(arguments[0], arguments[1]))
  .then(v => done({ok: true, value: v}), e => done({ok: false, value: (e && e.message !== undefined) ? e.message : String(e)}));'
  body="$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": [sys.argv[2], json.loads(sys.argv[3])]}))' \
    "$script" "$name" "$args")"
  request POST "/session/$session/execute/async" "$body" || fail "script calling $name failed"
  field "$work/reply.json" '["value"]'
}

# The page renders the front end (not its error panel).
request GET "/session/$session/title" || fail "could not read the title"
title="$(field "$work/reply.json" '["value"]')"
[ "$title" = "Kestrelon" ] || fail "page title is '$title'"
request POST "/session/$session/execute/async" '{"script":"const done = arguments[0]; const look = (n) => { const root = document.getElementById(\"root\"); const text = root ? root.innerText.trim() : \"\"; if (text !== \"\" || n <= 0) done({text, failed: document.querySelector(\".error-panel\") !== null}); else setTimeout(() => look(n - 1), 50); }; look(200);","args":[]}' \
  || fail "could not read the page"
python3 -c 'import json,sys
page = json.load(open(sys.argv[1]))["value"]
assert page["text"], "the page rendered nothing"
assert not page["failed"], "the page shows its error panel: %r" % (page["text"],)' "$work/reply.json" \
  || fail "the front end did not render: $(cat "$work/reply.json")"

status_reply="$(invoke platform_status '{}')"
python3 -c 'import json,sys
r = json.loads(sys.argv[1])
assert r["ok"], "platform_status rejected: %r" % (r["value"],)
assert "linux" in json.dumps(r["value"]).lower(), "platform_status does not mention linux: %r" % (r["value"],)' \
  "$status_reply" || fail "platform_status answer: $status_reply"
echo "app_e2e: platform_status -> $status_reply"

unknown_reply="$(invoke no_such_command '{}')"
python3 -c 'import json,sys
r = json.loads(sys.argv[1])
assert not r["ok"], "unknown command was accepted"
assert r["value"] == "Command no_such_command not found", "rejection text %r" % (r["value"],)' \
  "$unknown_reply" || fail "unknown command answer: $unknown_reply"

request GET "/session/$session/screenshot" || fail "could not take a screenshot"
python3 -c 'import base64,json,sys
png = base64.b64decode(json.load(open(sys.argv[1]))["value"])
assert png[:8] == b"\x89PNG\r\n\x1a\n", "screenshot is not a PNG"
open(sys.argv[2], "wb").write(png)' "$work/reply.json" "$build/e2e-screenshot.png" || fail "screenshot was not a PNG"

# Ending the session closes the app's window and with it the app, so the driver may
# report the window gone; what matters is that the session is over and the app exited.
if ! quiet=1 request DELETE "/session/$session"; then
  grep -q '"no such window"' "$work/reply.json" || fail "could not end the session"
fi
app_gone || fail "the app still runs after its session ended"
quiet=1 request GET "/session/$session/window" && fail "the session still answers after it ended"
grep -q '"invalid session id"' "$work/reply.json" || fail "unexpected answer after the session ended: $(cat "$work/reply.json")"
session=""
echo "app_e2e: passed; screenshot in $build/e2e-screenshot.png"
