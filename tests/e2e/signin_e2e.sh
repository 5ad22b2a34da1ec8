#!/usr/bin/env bash
# Browser sign-in end to end: the real app under WebKitWebDriver, the real tool as its
# child and the stand-in service. The page asks for the sign-in URL, the stand-in's
# sign-in site answers it with the login link, and a second start of the app hands that
# link to the running one, which signs in and tells the page.
# Usage: signin_e2e.sh <kestrelon-app> <build folder>   (the folder holds cli/kestrelon and
# devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: signin_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: signin_e2e.sh <kestrelon-app> <build folder>}"
app="$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
tool="$build/cli/kestrelon"
devservice="$build/devservice/kestrelon-devservice"
driver_bin="${WEBKIT_WEBDRIVER:-/usr/bin/WebKitWebDriver}"

fail() { echo "signin_e2e: FAIL: $*" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "signin_e2e: no display; skipping"
  exit 77
fi
[ -x "$driver_bin" ] || { echo "signin_e2e: $driver_bin not installed; skipping"; exit 77; }
for program in "$app" "$tool" "$devservice"; do [ -x "$program" ] || fail "$program is missing"; done

work="$(mktemp -d)"
driver_pid=""
service_pid=""
session=""
base_url=""

cleanup() {
  if [ -n "$session" ]; then curl -s -m 10 -X DELETE "$base_url/session/$session" >/dev/null 2>&1 || true; fi
  if [ -n "$driver_pid" ] && kill -0 "$driver_pid" 2>/dev/null; then
    for child in $(pgrep -P "$driver_pid" || true); do kill "$child" 2>/dev/null || true; done
    kill "$driver_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$driver_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$driver_pid" 2>/dev/null || true
  fi
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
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
    echo "signin_e2e: $method $path answered HTTP $status:" >&2
    cat "$work/reply.json" >&2 2>/dev/null || true
    echo >&2
    return 1
  fi
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The stand-in service.
service_port="$(free_port)"
"$devservice" --port "$service_port" >"$work/devservice.log" 2>&1 &
service_pid=$!
origin="http://127.0.0.1:$service_port"
for _ in $(seq 100); do
  curl -s -m 2 "$origin/health" 2>/dev/null | grep -q '"ok":true' && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/devservice.log" >&2; fail "devservice exited at start"; }
  sleep 0.1
done

# A scratch user: home, data folder with the managed tool, the tool's state root.
mkdir -p "$work/home" "$work/data/com.kestrelonhub.app/bin" "$work/state"
cp "$tool" "$work/data/com.kestrelonhub.app/bin/kestrelon"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" KRCHATROOM_HOME="$work/state" KESTRELON_DEV_SERVICE="$origin"

port="$(free_port)"
base_url="http://127.0.0.1:$port"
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
created=""
for attempt in 1 2 3; do
  if quiet=1 request POST /session "$caps"; then created=1; break; fi
  grep -q 'failed to create a new browsing context' "$work/reply.json" \
    || { cat "$work/reply.json" "$work/driver.log" >&2; fail "could not create a session"; }
  echo "signin_e2e: attempt $attempt: the app had no window yet; starting it again" >&2
  sleep 1
done
[ -n "$created" ] || fail "could not create a session"
session="$(field "$work/reply.json" '["value"]["sessionId"]')"

# Runs `body` (JS; `k` is the bridge, `done` settles) in the page; prints the value as JSON.
page() {
  local body="$1" script payload
  script='const done = arguments[arguments.length - 1];
const wait = (n) => window.__kestrelon ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("bridge missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => { const k = window.__kestrelon; '"$body"' }).catch(e => done({error: String(e && e.message || e)}));'
  payload="$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' "$script")"
  request POST "/session/$session/execute/async" "$payload" || fail "page script failed"
  field "$work/reply.json" '["value"]'
}

# Collects every "sso:result" the page hears, then asks for the sign-in URL.
page 'window.__ssoResults = []; k.listen("sso:result", (e) => window.__ssoResults.push(e.payload)).then(() => done(true));' >/dev/null
url="$(page 'k.invoke("identity_sso_begin", {}).then(done, (e) => done({error: e}));')"
case "$url" in "$origin/signin/cli-auth?"*) ;; *) fail "identity_sso_begin answered $url" ;; esac

# The sign-in site sends the browser back with the login link.
link="$(curl -s -m 10 -o /dev/null -D - "$url" | tr -d '\r' | sed -n 's/^[Ll]ocation: //p')"
case "$link" in kestrelon://login\?jwt=*) ;; *) fail "the sign-in site answered no login link: '$link'" ;; esac

# What the desktop does with the link: start the program with it; the running one takes it.
"$app" "$link" >"$work/second.log" 2>&1 || { cat "$work/second.log" >&2; fail "the second start failed"; }

results() {
  page 'const look = (n) => { if (window.__ssoResults.length >= '"$1"' || n <= 0) done(window.__ssoResults); else setTimeout(() => look(n - 1), 100); }; look(300);'
}
first="$(results 1)"
python3 -c 'import json,sys
r = json.loads(sys.argv[1])
assert r == [{"ok": True, "error": None}], "sso:result was %r" % (r,)' "$first" \
  || fail "sign-in result: $first (no result: is the deep-link listener registered at start-up?)"

status="$(page 'k.invoke("chat_refresh_status", {}).then(done, (e) => done({error: e}));')"
python3 -c 'import json,sys
s = json.loads(sys.argv[1])
assert s["has_session"] and s["identity_paired"], "status %r" % (s,)
assert s["has_refresh_token"], "the refresh token was not bootstrapped: %r" % (s,)
assert s["last_expiry_reason"] is None, "status %r" % (s,)' "$status" || fail "session status: $status"
echo "signin_e2e: signed in; status $status"

# The same link again: its nonce is used up.
"$app" "$link" >"$work/third.log" 2>&1 || fail "the third start failed"
second="$(results 2)"
python3 -c 'import json,sys
r = json.loads(sys.argv[1])
assert len(r) == 2 and r[1] == {"ok": False, "error": "state_mismatch"}, "sso:result was %r" % (r,)' "$second" \
  || fail "reused link: $second"

[ -f "$work/state/identity.json" ] || fail "the tool did not store its login"
echo "signin_e2e: passed"
