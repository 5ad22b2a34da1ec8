# What the end-to-end scripts that sign in share: the stand-in service on a free loopback
# port, a scratch user (home, data folder with the managed tool, the tool's state root)
# whose environment the app inherits, and the clean-up of what a sign-in leaves running.
# Source it after lib/webdriver.sh, with `build` set to the build folder. Leaves
# `origin`, `service_pid`, `managed_tool` and `login_link` to the script.

service_pid=""
managed_tool="$work/data/com.kestrelonhub.app/bin/kestrelon"

# start_stand_in [OPTION...]: starts the stand-in service, given the options, and waits
# until it answers.
start_stand_in() {
  local devservice="$build/devservice/kestrelon-devservice" port
  [ -x "$devservice" ] || fail "$devservice is missing"
  port="$(free_port)"
  # The tests read whole replies, so they want them fast rather than paced for reading.
  "$devservice" --port "$port" --reply-word-pause 5 "$@" >"$work/devservice.log" 2>&1 &
  service_pid=$!
  origin="http://127.0.0.1:$port"
  await_state 10 stand_in_ready || fail "devservice did not answer at $origin"
}

# The stand-in answers its health check; one that has exited fails the test.
stand_in_ready() {
  curl -s -m 2 "$origin/health" 2>/dev/null | grep -q '"ok":true' && return 0
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/devservice.log" >&2; fail "devservice exited at start"; }
  return 1
}

# make_scratch_user [returning]: a returning user has seen the first-run guide before.
make_scratch_user() {
  [ -x "$build/cli/kestrelon" ] || fail "$build/cli/kestrelon is missing"
  mkdir -p "$work/home" "$(dirname "$managed_tool")" "$work/state"
  cp "$build/cli/kestrelon" "$managed_tool"
  if [ "${1:-}" = "returning" ]; then
    printf '{"onboarded": true}\n' >"$work/data/com.kestrelonhub.app/settings.json"
  fi
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" KRCHATROOM_HOME="$work/state" KESTRELON_DEV_SERVICE="$origin"
}

# Signing in starts the agent shell daemon, which would outlive the app: it is stopped
# once the app has gone, so that the app cannot start it again. Then the driver and the
# stand-in go. For the script's EXIT trap.
stop_scratch_user() {
  if [ -n "$session" ]; then
    curl -s -m 10 -X DELETE "$base_url/session/$session" >/dev/null 2>&1 || true
    session=""
    app_gone || true
  fi
  [ -x "$managed_tool" ] && timeout 15 "$managed_tool" agent-shell-stop >/dev/null 2>&1 || true
  if [ -n "$service_pid" ]; then end_processes "$service_pid"; service_pid=""; fi
  stop_driver
}

# The EXIT trap of a script with a scratch user: what the page showed when the run
# failed, then the clean-up.
report_and_stop_scratch_user() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -n "$session" ]; then report_page_text; fi
  if [ "$status" -ne 0 ]; then report_app_log; fi
  stop_scratch_user
}

# The browser road of sign-in, up to the hand-over: the page collects every "sso:result"
# in window.__ssoResults and asks for the sign-in URL; on the stand-in's sign-in page the
# test browser presses the button, and the site sends it back with the login link (kept
# in `login_link`); and, as the desktop does with the link, a second start of the app
# hands it to the running one. With an argument, the stand-in signs in that user instead
# of its demo user.
start_browser_sign_in() {
  local url
  # One listener for the page, so a second sign-in in the same page is heard once.
  page 'window.__ssoResults = []; if (window.__ssoHeard) done(true); else { window.__ssoHeard = true;
k.listen("sso:result", (e) => window.__ssoResults.push(e.payload)).then(() => done(true)); }' >/dev/null
  url="$(page 'k.invoke("identity_sso_begin", {}).then(done, (e) => done({error: e}));')"
  case "$url" in "$origin/signin/cli-auth?"*) ;; *) fail "identity_sso_begin answered $url" ;; esac
  [ -z "${1:-}" ] || url="$url&user=$1"
  login_link="$("$(dirname "${BASH_SOURCE[0]}")/test_browser" --follow "$url")"
  case "$login_link" in kestrelon://login\?jwt=*) ;; *) fail "the sign-in site answered no login link: '$login_link'" ;; esac
  "$app" "$login_link" >"$work/second.log" 2>&1 || { cat "$work/second.log" >&2; fail "the second start failed"; }
}

# The browser road of sign-in, checked to end signed in (needs lib/page_controls.sh).
sign_in_through_browser() {
  start_browser_sign_in "${1:-}"
  wait_for 'window.__ssoResults.length > 0' 20000 "no sign-in result" >/dev/null
  expect 'JSON.stringify(window.__ssoResults) === JSON.stringify([{ok: true, error: null}]) || JSON.stringify(window.__ssoResults)' "sign-in result"
}
