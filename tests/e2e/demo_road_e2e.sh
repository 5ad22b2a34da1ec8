#!/usr/bin/env bash
# The demo road end to end, set up as scripts/run sets it up (scripts/lib/demo_road.sh),
# for a scratch user: the stand-in publishing the built tool signed with the demo key,
# the built app as the user's handler of kestrelon:// links, and the stand-in agent's
# command allowed. A test browser is the user's browser. Driven through the page's own
# controls, the first-run guide installs the tool laid beside the app, signs in through
# the browser (the app opens the sign-in page with the desktop's URL opener, the browser
# presses its button and the desktop hands the login link to the app), and starts the
# bridge, through which the stand-in's agent runs its command; then a message sent from
# the composer streams its reply in and its thread shows in the sidebar. At the end
# nothing the road started is left running.
# Usage: demo_road_e2e.sh <kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: demo_road_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: demo_road_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=demo_road_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/page_controls.sh"
source "$(dirname "$0")/../../scripts/lib/demo_road.sh"
test_browser="$(cd "$(dirname "$0")/lib" && pwd)/test_browser"

cleanup() {
  local status=$?
  if [ "$status" -ne 0 ]; then
    if [ -n "$session" ]; then
      quiet=1 request POST "/session/$session/execute/sync" \
        '{"script":"return document.body ? document.body.innerText.slice(0, 4000) : \"\"","args":[]}' \
        && echo "$e2e_name: the page read: $(field "$work/reply.json" '["value"]')" >&2
    fi
    for log in devservice browser; do
      [ -f "$work/$log.log" ] && { echo "$e2e_name: $log.log:" >&2; tail -n 40 "$work/$log.log" >&2; }
    done
  fi
  if [ -n "$session" ]; then
    curl -s -m 10 -X DELETE "$base_url/session/$session" >/dev/null 2>&1 || true
    session=""
    app_gone || true
  fi
  demo_stop
  stop_driver
}
trap cleanup EXIT

# ---- the road's set-up, for a scratch user ----------------------------------------------
mkdir -p "$work/home"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" KESTRELON_E2E_BROWSER_LOG="$work/browser.log"
unset KRCHATROOM_HOME KRCHILD KRCHILD_NO_SELF_UPDATE
managed_tool="$XDG_DATA_HOME/com.kestrelonhub.app/bin/kestrelon"

demo_start_stand_in "$(free_port)" "$work/devservice.log"
service_pid="$demo_service_pid"
demo_register_link_handler "$app"
demo_allow_agent_command
demo_install_entry kestrelon-e2e-browser.desktop "[Desktop Entry]
Type=Application
Name=End-to-end test browser
Exec=$(demo_exec_argument "$test_browser") %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;
" http https

# The download road: the feed's build passes the tool's own signature check against the
# demo key (a copy that differs by one byte sees it as newer).
cp "$build/cli/kestrelon" "$work/older-kestrelon"
printf 'x' >>"$work/older-kestrelon"
checked="$("$work/older-kestrelon" update --check --server "$demo_origin/chatroom" 2>&1)" || fail "update --check: $checked"
case "$checked" in *"a newer build is available"*) ;; *) fail "the feed's build was not verified: $checked" ;; esac
rm "$work/older-kestrelon"

open_app_session 60000

# ---- Getting Started ----------------------------------------------------------------------
button() { printf '//div[contains(@class, "liftoff")]//button[normalize-space(.)="%s"]' "$1"; }
on_step() { wait_for 'document.querySelector(".liftoff__step[data-step='"$1"']") !== null' 30000 "the guide never showed its $1 step" >/dev/null; }
badge_shown() { printf '[...document.querySelectorAll(".liftoff__step .badge")].some((el) => el.innerText.includes("%s"))' "$1"; }

wait_for 'document.querySelector(".liftoff") !== null && document.body.innerText.includes("Getting Started")' 30000 \
  "the first-run guide never showed" >/dev/null
click "$(button Begin)"

# The tool: start-up may have installed it already; otherwise the step's button does.
on_step cli
state="$(wait_for '(() => { if ('"$(badge_shown "CLI installed")"') return "installed";
  return [...document.querySelectorAll(".liftoff__step button")].some((b) => b.innerText.includes("Install CLI")) ? "missing" : null; })()' \
  30000 "the tool step settled on neither state")"
[ "$state" = '"installed"' ] || click '//div[contains(@class, "liftoff__step")]//button[contains(., "Install CLI")]'
wait_for "$(badge_shown "CLI installed")" 30000 "the tool was never installed" >/dev/null
expect "$(badge_shown "0.5.48")" "the installed tool's version"
cmp -s "$build/cli/kestrelon" "$managed_tool" || fail "the installed tool is not the one laid beside the app"
echo "$e2e_name: the guide installed the tool laid beside the app"
click "$(button Next)"

# The browser road of sign-in.
on_step pair
click '//div[contains(@class, "liftoff__step")]//button[contains(., "Sign in with Kestrelon")]'
wait_for "$(badge_shown "Paired")" 30000 "the sign-in never came back to the app" >/dev/null
grep -q '^test_browser: opened http://127.0.0.1:[0-9]*/signin/cli-auth?' "$work/browser.log" \
  || fail "the app did not open the sign-in page in the browser"
grep -q '^test_browser: handed kestrelon://login to the desktop' "$work/browser.log" \
  || fail "the browser did not hand the login link to the desktop"
echo "$e2e_name: signed in through the browser"

# The sign-in starts the bridge on its own; it is stopped and started again from the page.
agent_runs() { grep -c "the cloud agent ran \`$demo_agent_command\` through the bridge: exited 0: " "$work/devservice.log" || true; }
await_state 30 '[ "$(agent_runs)" -ge 1 ]' || fail "the stand-in's agent never ran its command through the bridge after the sign-in"
click "$(button Next)"
on_step files
click "$(button Next)"
on_step daemon
wait_for "$(badge_shown "Running")" 30000 "the bridge step does not show the bridge running" >/dev/null
# The sign-in's start and the step's own start come at the same moment: the second finds
# the first one's bridge, so the tool never refuses a start the activity view would show.
log="$(js 'k.invoke("agent_shell_log", {}).then(done, (e) => done({error: e}));')"
case "$log" in *"already running"*) fail "two starts of the bridge ran the tool twice: $log" ;; esac
click "$(button Stop)"
wait_for "$(badge_shown "Stopped")" 30000 "the bridge did not stop" >/dev/null
runs_before="$(agent_runs)"
click "$(button "Start the bridge")"
wait_for "$(badge_shown "Running")" 30000 "the bridge did not start from the page" >/dev/null
await_state 30 '[ "$(agent_runs)" -gt "$runs_before" ]' || fail "the stand-in's agent ran nothing through the bridge started from the page"
log="$(js 'k.invoke("agent_shell_log", {}).then(done, (e) => done({error: e}));')"
case "$log" in *"running: $demo_agent_command"*) ;; *) fail "the bridge's log shows no run of the agent's command: $log" ;; esac
echo "$e2e_name: the bridge started from the page ran the agent's command"
click "$(button Next)"
on_step done
click "$(button "Start using Kestrelon")"

# ---- a message, its streamed reply, and its thread in the sidebar ---------------------------
composer=".composer__input"
wait_for 'document.querySelector("'"$composer"'") !== null && document.querySelector(".liftoff") === null' 30000 \
  "the composer never showed after the guide" >/dev/null
# The app opens the newest thread; the message goes to a new one.
click '//nav[contains(@class, "threads")]//button[contains(., "New chat")]'
wait_for 'document.querySelector(".conversation__content[data-state=hero]") !== null' 10000 "New chat did not open an empty conversation" >/dev/null
# What each frame about to be painted shows of the streaming reply: the user must see it
# grow, not only its end.
js 'window.__e2e = {frames: [], ends: []};
const row = () => document.querySelector(".msg--agent.msg--pending .md");
const sample = () => { const el = row(); const text = el ? el.innerText.trim() : "";
  if (text !== "") window.__e2e.frames.push(text); if (window.__e2e.ends.length === 0) requestAnimationFrame(sample); };
requestAnimationFrame(sample);
k.listen("chat:done", (e) => window.__e2e.ends.push(e.payload)).then(() => done(true));' >/dev/null
type_into "$composer" "Tell me about migratory birds dev:title=Migratory_birds"
click 'button.composer__send[aria-label="Send"]'
wait_for 'window.__e2e.ends.length >= 1' 30000 "the turn never ended" >/dev/null
wait_for '(() => { const el = document.querySelector(".msg--agent:not(.msg--pending) .msg__content");
  return el && el.innerText.includes("You said:") && document.querySelector(".msg--pending") === null; })()' \
  30000 "the stored reply never replaced the streamed one" >/dev/null
expect '(() => { const final = document.querySelector(".msg--agent:not(.msg--pending) .msg__content").innerText.trim();
  if (!final.startsWith("Hello from your cloud agent. You said: Tell me about migratory birds")) return "final reply " + final;
  const partial = new Set(window.__e2e.frames.filter((t) => t.length < final.length && final.startsWith(t)));
  return partial.size >= 3 || "painted frames showed " + partial.size + " parts of the reply: " + JSON.stringify([...partial]); })()' \
  "the reply did not visibly stream in"
wait_for '[...document.querySelectorAll(".thread-row__title")].some((el) => el.innerText.trim() === "Migratory birds")' \
  30000 "the sidebar never listed the thread" >/dev/null
echo "$e2e_name: the reply streamed in and the thread shows in the sidebar"

# ---- the end: nothing the road started is left running -------------------------------------
if ! quiet=1 request DELETE "/session/$session"; then
  grep -q '"no such window"' "$work/reply.json" || fail "could not end the session"
fi
session=""
app_gone || fail "the app still runs after its session ended"
demo_stop
kill -0 "$service_pid" 2>/dev/null && fail "the stand-in still runs"
# Other tests may run the same app beside this one: what is this road's runs with its home.
ours() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qx "HOME=$HOME"; }
left=""
for pid in $(pgrep -f -- "^($work|$app)" || true); do
  ours "$pid" && left+="$(ps -o pid=,args= -p "$pid" 2>/dev/null || true)"$'\n'
done
[ -z "$left" ] || fail "left running: $left"
echo "$e2e_name: passed"
