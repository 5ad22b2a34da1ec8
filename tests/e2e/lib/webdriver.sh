# What every end-to-end script shares: WebKitWebDriver on a free loopback port, a session
# that launches the real app with --automation, W3C WebDriver requests and page scripts.
# Source it after setting `e2e_name` (used in messages) and `app` (the app's path); it
# exits 77 when there is no display or no driver, and leaves `work` (a scratch folder),
# `base_url`, `driver_pid` and `session` to the script. Scripts stop what they started in
# their own EXIT trap and call `stop_driver` there.

driver_bin="${WEBKIT_WEBDRIVER:-/usr/bin/WebKitWebDriver}"

fail() { echo "$e2e_name: FAIL: $*" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "$e2e_name: no display; skipping"
  exit 77
fi
[ -x "$driver_bin" ] || { echo "$e2e_name: $driver_bin not installed; skipping"; exit 77; }
app="$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
[ -x "$app" ] || fail "app binary $app is missing"

work="$(mktemp -d)"
# The system's interpreter for every python3 the test starts: a version manager's shim
# ahead of it on PATH can take seconds to start on a busy machine, and a test starts one
# at nearly every step.
if [ -x /usr/bin/python3 ]; then
  mkdir "$work/interpreter" && ln -s /usr/bin/python3 "$work/interpreter/python3" && export PATH="$work/interpreter:$PATH"
fi
driver_pid=""
session=""
base_url=""

# Every process under $1, children before their own children.
descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}

# How many times its stated limit a wait may take: the limits are what an idle machine
# needs with room to spare, and a busy small machine (CI on two cores) can take several
# times that. A state that holds ends the wait at once, so only a failure waits longer.
e2e_patience="${KESTRELON_E2E_PATIENCE:-3}"

# Waits until the shell test `$2` holds, looking every tenth of a second, for up to $1
# seconds times the patience (by the clock: a test that is slow to run gets no more);
# false when it never did.
await_state() {
  local until=$((SECONDS + $1 * e2e_patience))
  while ((SECONDS < until)); do
    eval "$2" && return 0
    sleep 0.1
  done
  eval "$2"
}

# Ends the given processes: TERM, a few seconds to go, then KILL; reaps what is ours.
end_processes() {
  local pid alive
  (($#)) || return 0
  kill "$@" 2>/dev/null || true
  for _ in $(seq 50); do
    alive=""
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ -z "$alive" ] && break
    sleep 0.1
  done
  kill -9 "$@" 2>/dev/null || true
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

# Ends the session, the driver and everything left under it (an app of a failed run and
# its web processes), then removes the scratch folder. A web process that outlived its
# app may still be writing its caches there for a moment, so the removal is tried again;
# a folder that cannot be removed is reported without failing the test.
stop_driver() {
  local tree=()
  if [ -n "$session" ]; then curl -s -m 10 -X DELETE "$base_url/session/$session" >/dev/null 2>&1 || true; fi
  if [ -n "$driver_pid" ]; then
    mapfile -t tree < <(descendants "$driver_pid")
    end_processes "${tree[@]}" "$driver_pid"
    driver_pid=""
  fi
  for _ in $(seq 50); do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "$e2e_name: clean-up could not remove $work" >&2
  return 0
}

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
    echo "$e2e_name: $method $path answered HTTP $status:" >&2
    cat "$work/reply.json" >&2 2>/dev/null || true
    echo >&2
    return 1
  fi
}

# The process $1 still runs (a zombie no longer does, though nobody may have reaped it).
alive() { [ -n "$1" ] && [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v '^Z')" ]; }

# A free loopback port chosen by the kernel.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts the driver with the caller's environment (which the app it launches inherits)
# and waits until it is ready.
start_driver() {
  local port
  port="$(free_port)"
  base_url="http://127.0.0.1:$port"
  "$driver_bin" --host=127.0.0.1 --port="$port" >"$work/driver.log" 2>&1 &
  driver_pid=$!
  await_state 10 driver_ready || fail "WebKitWebDriver did not answer on port $port"
}

# The driver answers that it is ready; a driver that has exited fails the test.
driver_ready() {
  kill -0 "$driver_pid" 2>/dev/null || { cat "$work/driver.log" >&2; fail "WebKitWebDriver exited at start"; }
  curl -s -m 2 "$base_url/status" 2>/dev/null | grep -q '"ready" *: *true'
}

# Waits until the driver has no app running under it.
app_gone() { await_state 10 '[ -z "$(pgrep -P "$driver_pid" || true)" ]'; }

# Opens the session, which launches the app. The app can be asked for its window before
# it has made it when the machine is busy; the driver then ends that app, and a fresh
# start is tried.
create_session() {
  local caps created=""
  caps="$(python3 -c 'import json,sys
print(json.dumps({"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions":
  {"binary": sys.argv[1], "args": ["--automation"]}}}}))' "$app")"
  for attempt in 1 2 3; do
    if quiet=1 request POST /session "$caps"; then created=1; break; fi
    grep -q 'failed to create a new browsing context' "$work/reply.json" \
      || { cat "$work/reply.json" "$work/driver.log" >&2; fail "could not create a session"; }
    echo "$e2e_name: attempt $attempt: the app had no window for the session yet; starting it again" >&2
    app_gone || fail "the app of a failed session did not exit"
  done
  [ -n "$created" ] || { cat "$work/reply.json" "$work/driver.log" >&2; fail "could not create a session"; }
  session="$(field "$work/reply.json" '["value"]["sessionId"]')"
  [ -n "$session" ] || fail "session reply had no id"
}

# The driver and a session of the app whose page scripts may run for $1 milliseconds.
open_app_session() {
  start_driver
  create_session
  request POST "/session/$session/timeouts" "{\"script\": $1}" || fail "could not set the script time limit"
}

# What the page showed, for the log of a run that failed.
report_page_text() {
  quiet=1 request POST "/session/$session/execute/sync" \
    '{"script":"return document.body ? document.body.innerText.slice(0, 4000) : \"\"","args":[]}' \
    && echo "$e2e_name: the page read: $(field "$work/reply.json" '["value"]')" >&2
}

# The app's last diagnostics (the driver passes on what the app it launched writes), for
# the log of a run that failed: what the page showed rarely says why.
report_app_log() {
  [ -s "$work/driver.log" ] || return 0
  echo "$e2e_name: the app's last log lines:" >&2
  grep -Ev '"level":"(DEBUG|TRACE)"' "$work/driver.log" | tail -n 60 >&2
}

# Runs an async page script (its last argument settles it); prints its value as JSON.
page_script() {
  local body
  body="$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' "$1")"
  request POST "/session/$session/execute/async" "$body" || fail "page script failed: $1"
  field "$work/reply.json" '["value"]'
}

# Runs `body` (JS; `k` is the bridge, `done` settles) in the page once its bridge is there; prints the value as JSON.
page() {
  page_script 'const done = arguments[arguments.length - 1];
const wait = (n) => window.__kestrelon ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("bridge missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => { const k = window.__kestrelon; '"$1"' }).catch(e => done({error: String(e && e.message || e)}));'
}
