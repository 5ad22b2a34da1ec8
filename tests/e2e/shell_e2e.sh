#!/usr/bin/env bash
# Drives the real desktop app's front end through WebKitWebDriver: the page shows one of
# its start-up screens (first-run guide, start-up stage, sign-in card or main layout) in
# English without the error panel, and a stored dark theme is applied after a reload.
# Usage: shell_e2e.sh <path to kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: shell_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: shell_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=shell_e2e
source "$(dirname "$0")/lib/webdriver.sh"
trap stop_driver EXIT

mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache"
start_driver
create_session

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
