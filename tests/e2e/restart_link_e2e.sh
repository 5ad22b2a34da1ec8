#!/usr/bin/env bash
# A restart link after an upgrade replaced the running app's file: the app quits and the
# program now at its path comes up in its place. The kernel names the running image
# "<path> (deleted)" once its file was replaced; the restart starts <path>.
# Usage: restart_link_e2e.sh <kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: restart_link_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: restart_link_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=restart_link_e2e
source "$(dirname "$0")/lib/webdriver.sh"

running=""
cleanup() {
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "$e2e_name: the app's log:" >&2
    tail -n 40 "$work/app.log" >&2 || true
  fi
  if alive "$running"; then kill -KILL "$running" 2>/dev/null || true; fi
  stop_driver
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/data" "$work/state" "$work/bin"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" KRCHATROOM_HOME="$work/state"
installed="$work/bin/kestrelon-app"
cp "$app" "$installed"
"$installed" >"$work/app.log" 2>&1 &
running=$!
await_state 10 '[ "$(readlink "/proc/$running/exe")" = "$installed" ]' || fail "the installed app never started"
# Only the app that holds the instance opens its store: until then a second start could
# take the instance itself, and the installed app would hand its start to it.
await_state 30 'grep -q "\"action\":\"migrate\"" "$work/app.log"' || fail "the installed app never held the instance"

# The upgrade: a new build renamed over the running one. It notes that it was started.
cat >"$installed.next" <<EOF
#!/bin/sh
echo "started \$*" >"$work/relaunched"
EOF
chmod +x "$installed.next"
mv -f "$installed.next" "$installed"
[ "$(readlink "/proc/$running/exe")" = "$installed (deleted)" ] || fail "the running app's file was not replaced"

# The link reaches the running app through a second start. While the app is still
# starting it answers the link with a skip, so the link is given again, each time once
# the app has answered the last one.
answers() { grep -c '"action":"app_restart_deeplink"' "$work/app.log" || true; }
for attempt in $(seq 60); do
  grep -q '"message":"restarting app"' "$work/app.log" && break
  alive "$running" || fail "the app ended before it took the restart link"
  before="$(answers)"
  timeout 60 "$app" "kestrelon://restart" >>"$work/second.log" 2>&1 || { cat "$work/second.log" >&2; fail "the second start failed"; }
  await_state 10 '[ "$(answers)" -gt "$before" ]' || fail "the app did not answer restart link $attempt"
  grep -q '"message":"restarting app"' "$work/app.log" || sleep 0.5
done
grep -q '"message":"restarting app"' "$work/app.log" || fail "the app never took the restart link"

await_state 30 '! alive "$running"' || fail "the app still runs 30 s after the restart link"
running=""
await_state 30 '[ -f "$work/relaunched" ]' || fail "the restart started nothing at $installed"
echo "$e2e_name: passed; the restart started the build now at $installed"
