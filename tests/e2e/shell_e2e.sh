#!/usr/bin/env bash
# Drives the real desktop app's front end through WebKitWebDriver: the page shows one of
# its start-up screens (first-run guide, start-up stage, sign-in card or main layout) in
# English without the error panel, and a stored dark theme is applied after a reload.
# Usage: shell_e2e.sh <path to kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: shell_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: shell_e2e.sh <kestrelon-app> <build folder>}"
app="$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
driver_bin="${WEBKIT_WEBDRIVER:-/usr/bin/WebKitWebDriver}"

fail() { echo "shell_e2e: FAIL: $*" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "shell_e2e: no display; skipping"
  exit 77
fi
[ -x "$driver_bin" ] || { echo "shell_e2e: $driver_bin not installed; skipping"; exit 77; }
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
    for child in $(pgrep -P "$driver_pid" || true); do kill "$child" 2>/dev/null || true; done
    kill "$driver_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$driver_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$driver_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

field() {
  python3 -c 'import json,sys
reply = json.load(open(sys.argv[1]))
v = eval("reply" + sys.argv[2])
print(v if isinstance(v, str) else json.dumps(v))' "$1" "$2"
}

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
    echo "shell_e2e: $method $path answered HTTP $status:" >&2
    cat "$work/reply.json" >&2 2>/dev/null || true
    echo >&2
    return 1
  fi
}

# Runs an async page script (its last argument settles it); prints its value as JSON.
page_script() {
  local body
  body="$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' "$1")"
  request POST "/session/$session/execute/async" "$body" || fail "page script failed: $1"
  field "$work/reply.json" '["value"]'
}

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
app_gone() {
  for _ in $(seq 100); do
    [ -z "$(pgrep -P "$driver_pid" || true)" ] && return 0
    sleep 0.1
  done
  return 1
}

created=""
for attempt in 1 2 3; do
  if quiet=1 request POST /session "$caps"; then created=1; break; fi
  grep -q 'failed to create a new browsing context' "$work/reply.json" \
    || { cat "$work/reply.json" "$work/driver.log" >&2; fail "could not create a session"; }
  echo "shell_e2e: attempt $attempt: the app had no window for the session yet; starting it again" >&2
  app_gone || fail "the app of a failed session did not exit"
done
[ -n "$created" ] || { cat "$work/reply.json" "$work/driver.log" >&2; fail "could not create a session"; }
session="$(field "$work/reply.json" '["value"]["sessionId"]')"
[ -n "$session" ] || fail "session reply had no id"

# Waits until the page has settled on a screen past "Loading…"; names it.
which_screen='const done = arguments[arguments.length - 1];
const look = (n) => {
  const q = (s) => document.querySelector(s) !== null;
  const screen = q(".error-panel") ? "error-panel"
    : q(".liftoff") ? "first-run guide"
    : q(".signin__card") ? "sign-in card"
    : q(".chat") ? "main layout"
    : q(".stage .card") ? "stage " + document.querySelector(".stage").dataset.stage
    : "";
  if (screen !== "" || n <= 0) done({screen, text: document.body ? document.body.innerText : ""});
  else setTimeout(() => look(n - 1), 50);
};
look(300);'

seen="$(page_script "$which_screen")"
python3 -c 'import json,sys
r = json.loads(sys.argv[1])
assert r["screen"] not in ("", "error-panel"), "no start-up screen, or the error panel: %r" % (r,)
english = ["Getting Started", "Sign in", "Couldn", "Setting up", "Updating", "Chat", "platform"]
assert any(w in r["text"] for w in english), "no English text on %s: %r" % (r["screen"], r["text"])
print("shell_e2e: the page shows the %s" % r["screen"])' "$seen" || fail "start-up screen: $seen"

# A stored dark theme survives a reload and marks the root element.
page_script 'const done = arguments[arguments.length - 1];
localStorage.setItem("kestrelon:theme-mode", JSON.stringify({state: {mode: "dark"}, version: 1}));
done(true);' >/dev/null
request POST "/session/$session/refresh" '{}' || fail "could not reload the page"
theme="$(page_script 'const done = arguments[arguments.length - 1];
const look = (n) => {
  const root = document.documentElement;
  if ((root.dataset.theme === "dark" && root.classList.contains("dark")) || n <= 0)
    done({theme: root.dataset.theme || null, dark: root.classList.contains("dark")});
  else setTimeout(() => look(n - 1), 50);
};
look(200);')"
python3 -c 'import json,sys
r = json.loads(sys.argv[1])
assert r == {"theme": "dark", "dark": True}, "dark theme not applied: %r" % (r,)' "$theme" || fail "theme after reload: $theme"
seen="$(page_script "$which_screen")"
python3 -c 'import json,sys
r = json.loads(sys.argv[1])
assert r["screen"] not in ("", "error-panel"), "after the reload: %r" % (r,)' "$seen" || fail "after the reload: $seen"

request GET "/session/$session/screenshot" || fail "could not take a screenshot"
python3 -c 'import base64,json,sys
png = base64.b64decode(json.load(open(sys.argv[1]))["value"])
assert png[:8] == b"\x89PNG\r\n\x1a\n", "screenshot is not a PNG"
open(sys.argv[2], "wb").write(png)' "$work/reply.json" "$build/shell-e2e-screenshot.png" || fail "screenshot was not a PNG"

if ! quiet=1 request DELETE "/session/$session"; then
  grep -q '"no such window"' "$work/reply.json" || fail "could not end the session"
fi
session=""
app_gone || fail "the app still runs after its session ended"
echo "shell_e2e: passed; screenshot in $build/shell-e2e-screenshot.png"
