# The demo road's set-up, shared by scripts/run and the end-to-end test that follows it:
# the stand-in service with the built tool on its release feed (signed with a demo key
# kept in the build folder), the built app as this user's handler of kestrelon:// links,
# the stand-in agent's one command allowed, and the clean-up of what the road started.
# Source it with `build` set to the build folder; the user is whoever HOME and the XDG
# variables name when the functions run.

demo_agent_command="uname -sr"
demo_key="$build/demo/release-key"
demo_installer="$build/demo/vezazarud-install.sh"
demo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
demo_link_entry="com.kestrelonhub.app.desktop"
demo_service_pid=""
demo_daemon_before=""

demo_say() { echo "demo: $*"; }

demo_applications_dir() { echo "${XDG_DATA_HOME:-$HOME/.local/share}/applications"; }
demo_daemon_pid_file() { echo "${KRCHATROOM_HOME:-$HOME/.kestrelon/kr-chatroom}/cli-shell/agent.pid"; }

# demo_start_stand_in PORT [LOG]: the stand-in on 127.0.0.1:PORT, its output appended to
# LOG (to this shell's own output when none), publishing the built tool signed with the demo key (made at its
# first start) and a demo Vezazarud installer (likewise). Exports what points both
# programs at it and makes them trust that key and that installer's digest for its
# loopback origin alone; sets `demo_origin`. Also notes the agent shell daemon
# running before the road, which demo_stop leaves alone.
demo_start_stand_in() {
  local port="$1" log="${2:-}" devservice="$build/devservice/kestrelon-devservice"
  [ -x "$devservice" ] || { echo "demo: $devservice is missing" >&2; return 1; }
  [ -x "$build/app/bin/kestrelon" ] || { echo "demo: the build laid no tool beside the app" >&2; return 1; }
  demo_daemon_before="$(cat "$(demo_daemon_pid_file)" 2>/dev/null || true)"
  local serve=("$devservice" --port "$port" --publish-tool "$build/cli/kestrelon" --release-key "$demo_key"
    --agent-command "$demo_agent_command" --vezazarud-installer "$demo_installer")
  # Appending through a second open of the terminal would write over this shell's lines
  # when its output is a file: without a log the stand-in writes through ours.
  if [ -n "$log" ]; then "${serve[@]}" >>"$log" 2>&1 & else "${serve[@]}" 2>&1 & fi
  demo_service_pid=$!
  demo_origin="http://127.0.0.1:$port"
  # Ready once the signed build is on the feed (signing a big build takes a moment).
  for _ in $(seq 300); do
    if [ "$(curl -s -m 2 -o /dev/null -w '%{http_code}' "$demo_origin/chatroom/kestrelon-linux-amd64.sig")" = 200 ]; then
      KESTRELON_RELEASE_KEY="$(cat "$demo_key.pub")" || return 1
      KESTRELON_VEZAZARUD_INSTALLER_SHA256="$(cat "$demo_installer.sha256")" || return 1
      export KESTRELON_DEV_SERVICE="$demo_origin" KESTRELON_RELEASE_KEY KESTRELON_VEZAZARUD_INSTALLER_SHA256
      return 0
    fi
    if ! kill -0 "$demo_service_pid" 2>/dev/null; then
      demo_service_pid=""
      echo "demo: the stand-in exited at start (is port $port taken?)" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "demo: the stand-in did not answer at $demo_origin" >&2
  return 1
}

# One argument of a desktop entry's Exec key: bare when it is plain (simple readers split
# Exec at blanks), else quoted with `"`, `` ` ``, `$` and `\` escaped, the file's own
# escaping of `\` on top, and `%` doubled.
demo_exec_argument() {
  if [[ "$1" =~ ^[A-Za-z0-9/._+,:@=-]+$ ]]; then
    printf '%s' "$1"
    return
  fi
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')"
}

# demo_install_entry ENTRY TEXT SCHEME...: the desktop entry ENTRY, holding TEXT, in the
# user's applications folder, made the default handler of each SCHEME with xdg-mime.
demo_install_entry() {
  local entry="$1" text="$2" dir scheme
  shift 2
  dir="$(demo_applications_dir)"
  mkdir -p "$dir"
  printf '%s' "$text" >"$dir/$entry.tmp" && mv "$dir/$entry.tmp" "$dir/$entry" || return 1
  if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$dir" || true; fi
  for scheme in "$@"; do xdg-mime default "$entry" "x-scheme-handler/$scheme" || return 1; done
}

# demo_register_link_handler APP: the packaged desktop entry, its Exec line naming APP,
# makes the built app open this user's kestrelon:// links, so the browser sign-in comes
# back to it.
demo_register_link_handler() {
  local line text=""
  while IFS= read -r line; do
    case "$line" in Exec=*) line="Exec=$(demo_exec_argument "$1") %u" ;; esac
    text+="$line"$'\n'
  done <"$demo_root/packaging/linux/$demo_link_entry"
  demo_install_entry "$demo_link_entry" "$text" kestrelon || { echo "demo: could not register the link handler" >&2; return 1; }
  demo_say "registered $1 as this user's handler of kestrelon:// links ($(demo_applications_dir)/$demo_link_entry)"
}

# The stand-in's agent asks each bridge daemon to run one command; the exec allow-list
# refuses everything it does not name, so the road allows exactly that command.
demo_allow_agent_command() {
  local rule="/^${demo_agent_command}\$/"
  "$build/cli/kestrelon" policy exec add "$rule" >/dev/null || { echo "demo: could not allow $rule" >&2; return 1; }
  demo_say "allowed the stand-in agent's command \`$demo_agent_command\` in the exec allow-list" \
    "(undo: kestrelon policy exec remove '$rule')"
}

# Stops the agent shell daemon when the road started it (it runs detached, so it outlives
# the app it came from), then the stand-in. For the caller's EXIT trap, once the app is gone.
demo_stop() {
  local daemon
  daemon="$(cat "$(demo_daemon_pid_file)" 2>/dev/null || true)"
  if [ -n "$daemon" ] && [ "$daemon" != "$demo_daemon_before" ]; then
    timeout 15 "$build/cli/kestrelon" agent-shell-stop >/dev/null 2>&1 || true
  fi
  if [ -n "$demo_service_pid" ]; then
    kill "$demo_service_pid" 2>/dev/null || true
    wait "$demo_service_pid" 2>/dev/null || true
    demo_service_pid=""
  fi
}
