#!/usr/bin/env bash
# Drives the real desktop app through WebKitWebDriver over the W3C WebDriver protocol:
# reads the page, calls commands through the page bridge, and saves a screenshot.
# Usage: app_e2e.sh <path to kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: app_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: app_e2e.sh <kestrelon-app> <build folder>}"
app="$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
driver_bin="${WEBKIT_WEBDRIVER:-/usr/bin/WebKitWebDriver}"

fail() { echo "app_e2e: FAIL: $*" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "app_e2e: no display; skipping"
  exit 77
fi
[ -x "$driver_bin" ] || { echo "app_e2e: $driver_bin not installed; skipping"; exit 77; }
[ -x "$app" ] || fail "app binary $app is missing"

work="$(mktemp -d)"
driver_pid=""
session=""
base_url=""

cleanup() {
  if [ -n "$session" ]; then
    curl -s -m 10 -X DELETE "$base_url/session/$session" >/dev/null 2>&1 || true
  fi
  if [ -n "$driver_pid" ] && kill -0 "$driver_pid" 2>/dev/null; then
    # An app left behind by a failed run would outlive the driver.
    for child in $(pgrep -P "$driver_pid" || true); do kill "$child" 2>/dev/null || true; done
    kill "$driver_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$driver_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$driver_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Reads one field from a WebDriver reply: "value" path given as python subscripts.
field() {
  python3 -c 'import json,sys
reply = json.load(open(sys.argv[1]))
v = eval("reply" + sys.argv[2])
print(v if isinstance(v, str) else json.dumps(v))' "$1" "$2"
}

# request METHOD PATH [BODY] -> reply written to $work/reply.json; fails on a WebDriver error,
# which it prints unless quiet is set.
request() {
  local method="$1" path="$2" body="${3:-}" status
  if [ -n "$body" ]; then
    status="$(curl -s -m 60 -o "$work/reply.json" -w '%{http_code}' -X "$method" \
      -H 'Content-Type: application/json' --data "$body" "$base_url$path")" || status="000"
  else
    status="$(curl -s -m 60 -o "$work/reply.json" -w '%{http_code}' -X "$method" "$base_url$path")" || status="000"
  fi
  if [ "$status" != "200" ]; then
    [ -n "${quiet:-}" ] && return 1
    echo "app_e2e: $method $path answered HTTP $status:" >&2
    cat "$work/reply.json" >&2 2>/dev/null || true
    echo >&2
    return 1
  fi
}

# A free loopback port chosen by the kernel.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
base_url="http://127.0.0.1:$port"

mkdir -p "$work/home" "$work/data"
HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" \
  "$driver_bin" --host=127.0.0.1 --port="$port" >"$work/driver.log" 2>&1 &
driver_pid=$!

ready=""
for _ in $(seq 100); do
  kill -0 "$driver_pid" 2>/dev/null || { cat "$work/driver.log" >&2; fail "WebKitWebDriver exited at start"; }
  if curl -s -m 2 "$base_url/status" 2>/dev/null | grep -q '"ready" *: *true'; then ready=1; break; fi
  sleep 0.1
done
[ -n "$ready" ] || fail "WebKitWebDriver did not answer on port $port"

caps="$(python3 -c 'import json,sys
print(json.dumps({"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions":
  {"binary": sys.argv[1], "args": ["--automation"]}}}}))' "$app")"
# Waits until the driver has no app running under it.
app_gone() {
  for _ in $(seq 100); do
    [ -z "$(pgrep -P "$driver_pid" || true)" ] && return 0
    sleep 0.1
  done
  return 1
}

# The app can be asked for its window before it has made it when the machine is busy;
# the driver then ends that app, and a fresh start is tried.
created=""
for attempt in 1 2 3; do
  if quiet=1 request POST /session "$caps"; then created=1; break; fi
  grep -q 'failed to create a new browsing context' "$work/reply.json" \
    || { cat "$work/reply.json" "$work/driver.log" >&2; fail "could not create a session"; }
  echo "app_e2e: attempt $attempt: the app had no window for the session yet; starting it again" >&2
  app_gone || fail "the app of a failed session did not exit"
done
[ -n "$created" ] || { cat "$work/reply.json" "$work/driver.log" >&2; fail "could not create a session"; }
session="$(field "$work/reply.json" '["value"]["sessionId"]')"
[ -n "$session" ] || fail "session reply had no id"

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
