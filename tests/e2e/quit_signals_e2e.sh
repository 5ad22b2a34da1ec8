#!/usr/bin/env bash
# SIGTERM (the desktop session ending), SIGINT (Ctrl-C) and SIGHUP (the terminal closing)
# quit the real app the way its Quit item does. For each signal the app, installed as a
# package manager's build and signed in through the browser road, has running what it
# starts: a self-upgrade whose package manager waits on a child of its own, the Vezazarud
# installer (staged in a file) likewise, and the agent bridge daemon; it has also opened
# a link in the user's browser. After the signal the app ends in good time, nothing it
# started runs any more, the staged installer is gone, and the browser, which runs in a
# session of its own, is still open. For the last signal the bridge's autostart is still
# under way: its start goes on only once the app has taken its quit path, and the daemon
# it brings up is stopped all the same.
# Usage: quit_signals_e2e.sh <kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: quit_signals_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: quit_signals_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=quit_signals_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"
source "$(dirname "$0")/../../scripts/lib/demo_road.sh"

cleanup() {
  local status=$? pid
  if [ "$status" -ne 0 ]; then
    [ -n "$session" ] && report_page_text
    echo "$e2e_name: the driver's log (the app's output):" >&2
    tail -n 60 "$work/driver.log" >&2 || true
  fi
  # What a failed run left behind: the shims, their children, a held bridge start and the browser.
  for pid in $(cut -d' ' -f1,2 "$work/home/brew.pids" "$work/home/installer.pids" 2>/dev/null || true) \
    $(cat "$work/home/bridge-held" 2>/dev/null || true) $(cut -d' ' -f1 "$work/home/browser.pids" 2>/dev/null || true); do
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  stop_scratch_user
}
trap cleanup EXIT

# ---- the scratch user's machine ---------------------------------------------------------------
# The Vezazarud installer the stand-in serves never finishes on its own.
installer="$work/installer.sh"
cat >"$installer" <<'EOF'
#!/bin/bash
# Provider bundle: io.vezazarud.provider
# VEZAZARUD_DESIGNATED_REQUIREMENT='identifier "io.vezazarud.provider" and certificate leaf[subject.OU] = "V7ZR4KD2QX"'
sleep 600 &
echo "$$ $! $0" >>"$HOME/installer.pids"
echo "installing"
wait
EOF
start_stand_in --vezazarud-installer "$installer"
make_scratch_user returning
export KESTRELON_VEZAZARUD_INSTALLER_SHA256="$(sha256sum "$installer" | cut -d' ' -f1)"
# A package manager whose every step waits on a child of its own, found on the search path.
mkdir -p "$work/shim"
cat >"$work/shim/brew" <<'EOF'
#!/bin/sh
sleep 600 &
echo "$$ $!" >>"$HOME/brew.pids"
wait
EOF
chmod +x "$work/shim/brew"
export PATH="$work/shim:$PATH"

# The app's tool, except that while hold-bridge exists a start of the bridge waits for
# release-bridge.
mv "$managed_tool" "$work/kestrelon"
cat >"$managed_tool" <<EOF
#!/bin/sh
if [ "\$1" = agent-shell ] && [ -e "$work/home/hold-bridge" ]; then
  echo \$\$ >"$work/home/bridge-held"
  while [ ! -e "$work/home/release-bridge" ]; do sleep 0.1; done
fi
exec "$work/kestrelon" "\$@"
EOF
chmod +x "$managed_tool"

# The app runs as the package manager's build, so it offers its self-upgrade.
cellar_app="$work/Cellar/kestrelon-app/0.0.1/bin/kestrelon-app"
mkdir -p "$(dirname "$cellar_app")"
cp "$app" "$cellar_app"
app="$cellar_app"

# The user's browser: it notes its pid and session, and stays open.
cat >"$work/browser" <<'EOF'
#!/bin/sh
echo "$$ $(ps -o sid= -p $$ | tr -d ' ')" >>"$HOME/browser.pids"
exec sleep 600
EOF
chmod +x "$work/browser"
demo_install_entry kestrelon-quit-browser.desktop "[Desktop Entry]
Type=Application
Name=Quit test browser
Exec=$(demo_exec_argument "$work/browser") %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;
" http https

# Waits up to $2 seconds (times the patience) for the shell test `$1`; fails with `$3`.
await() { await_state "$2" "$1" || fail "$3"; }
shell_running() { js 'k.invoke("agent_shell_status", {}).then((s) => done(s.running), (e) => done({error: String(e)}));'; }
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

# The app is the driver's child that runs the copied build.
app_pid() {
  local pid
  for pid in $(pgrep -P "$driver_pid" || true); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$app" ] && { echo "$pid"; return; }
  done
}

daemon_pid_file="$work/state/cli-shell/agent.pid"
open_app_session 60000
signed_in=""
stops() { grep -c '"message":"stopped agent bridge on app exit"' "$work/driver.log" || true; }
for signal in TERM INT HUP; do
  held=""
  if [ "$signal" = HUP ]; then held=1; touch "$work/home/hold-bridge"; fi
  [ -n "$session" ] || { create_session; request POST "/session/$session/timeouts" '{"script": 60000}' || fail "could not set the script time limit"; }
  if [ -z "$signed_in" ]; then
    sign_in_through_browser
    signed_in=1
  fi
  if [ -n "$held" ]; then
    await '[ -e "$work/home/bridge-held" ]' 30 "SIG$signal: the bridge's autostart never began"
  else
    # The bridge daemon: started by the sign-in, later by the launch's autostart.
    await_state 30 '[ "$(shell_running)" = true ]' || fail "SIG$signal: the bridge never ran: $(shell_running)"
    daemon="$(tr -d '[:space:]' <"$daemon_pid_file")"
    alive "$daemon" || fail "SIG$signal: the daemon '$daemon' does not run"
  fi

  brew_before="$(lines "$work/home/brew.pids")"
  installer_before="$(lines "$work/home/installer.pids")"
  browser_before="$(lines "$work/home/browser.pids")"
  js 'k.invoke("app_upgrade", {}).catch(() => {}); k.invoke("vezazarud_install", {}).catch(() => {});
k.invoke("plugin:opener|open_url", {url: "https://example.com/quit-'"$signal"'"}).then(() => done(true), (e) => done({error: String(e)}));' \
    | grep -qx true || fail "SIG$signal: the page could not open the link"
  await '[ "$(lines "$work/home/brew.pids")" -gt "$brew_before" ]' 30 "SIG$signal: the upgrade never ran the package manager"
  await '[ "$(lines "$work/home/installer.pids")" -gt "$installer_before" ]' 30 "SIG$signal: the installer never ran"
  await '[ "$(lines "$work/home/browser.pids")" -gt "$browser_before" ]' 30 "SIG$signal: the browser never opened"
  read -r brew brew_child < <(tail -n 1 "$work/home/brew.pids")
  read -r install install_child staged < <(tail -n 1 "$work/home/installer.pids")
  [ -f "$staged" ] || fail "SIG$signal: the installer runs from no staged file ('$staged')"
  read -r browser browser_session < <(tail -n 1 "$work/home/browser.pids")

  pid="$(app_pid)"
  [ -n "$pid" ] || fail "SIG$signal: the app is not running"
  [ "$browser_session" = "$browser" ] \
    || fail "SIG$signal: the browser runs in session $browser_session (the app's is $(ps -o sid= -p "$pid" | tr -d ' '))"

  stops_before="$(stops)"
  kill "-$signal" "$pid"
  if [ -n "$held" ]; then
    previous="$(tr -d '[:space:]' <"$daemon_pid_file")"
    await '[ "$(stops)" -gt "$stops_before" ]' 30 "SIG$signal: the app never took its quit path"
    touch "$work/home/release-bridge"
    await '[ "$(tr -d "[:space:]" <"$daemon_pid_file")" != "$previous" ]' 30 "SIG$signal: the held autostart started no daemon"
    daemon="$(tr -d '[:space:]' <"$daemon_pid_file")"
  fi
  # Well past the quit's own bounded steps, so only a quit that hangs misses it.
  await '! alive "$pid"' 30 "SIG$signal: the app still runs long after the signal"
  ! grep -q '"outcome":"deadline"' "$work/driver.log" || fail "SIG$signal: the quit hung until its limit ended the app"
  for left in "package manager $brew" "package manager's child $brew_child" "installer $install" \
    "installer's child $install_child" "bridge daemon $daemon"; do
    ! alive "${left##* }" || fail "SIG$signal: the ${left% *} ${left##* } still runs after the app quit"
  done
  [ ! -e "$staged" ] || fail "SIG$signal: the staged installer $staged was left behind"
  alive "$browser" || fail "SIG$signal: the user's browser was ended with the app"
  kill -KILL "$browser"
  echo "$e2e_name: SIG$signal quit the app; nothing it started runs, the browser stays open"

  quiet=1 request DELETE "/session/$session" || true
  session=""
  app_gone || fail "SIG$signal: the driver still has an app running"
done
echo "$e2e_name: passed"
