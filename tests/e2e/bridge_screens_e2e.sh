#!/usr/bin/env bash
# The bridge and policy screens and the model picker end to end: the real app under
# WebKitWebDriver, the real tool as its child and the stand-in service. Signed in through
# the browser road, the script opens the Bridge view from the sidebar, stops and starts
# the bridge with the card's button (the backend's status follows; a daemon that comes up
# only after its start answered shows when it comes), adds a command allow
# rule in the settings' Command policy pane (the backend's policy holds it and the
# restart notice shows while the bridge runs), sees an invalid expression refused with
# the backend's reason and the typed text kept, restarts the bridge from the notice, then
# picks a model in the composer's picker of a new chat.
# Usage: bridge_screens_e2e.sh <kestrelon-app> <build folder>   (the folder holds
# cli/kestrelon and devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: bridge_screens_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: bridge_screens_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=bridge_screens_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

trap report_and_stop_scratch_user EXIT

start_stand_in
make_scratch_user returning
open_app_session 60000

sign_in_through_browser
wait_for 'document.querySelector(".account__row[aria-expanded]:not(:disabled)") !== null && document.querySelector(".signin__card") === null' \
  30000 "the main layout never showed a signed-in account row" >/dev/null
echo "$e2e_name: signed in"

# The backend's own view of the bridge, as the page's bridge answers it.
shell_running() { js 'k.invoke("agent_shell_status", {}).then((s) => done(s.running), (e) => done({error: e}));'; }
card_says() { printf 'document.querySelector(".bridge__card") !== null && document.querySelector(".bridge__state").innerText.includes("%s") && !document.querySelector(".bridge__action").disabled' "$1"; }
connected="Connected"
stopped="Not connected"

# ---- the Bridge view: stop and start --------------------------------------------------------
# Signing in starts the bridge a moment later. The card is read once that start is done:
# pressed while it changes from Start to Stop, its button would stop what had just started.
await_state 30 '[ "$(shell_running)" = "true" ]' || fail "signing in never started the bridge"
click '//div[@role="tablist"]//button[normalize-space()="Agent"]'
click '//div[contains(@class, "threads__actions")]//button[normalize-space()="Bridge"]'
wait_for "$(card_says "$connected")" 30000 "the bridge card never showed the bridge the sign-in started" >/dev/null
click ".bridge__action"
wait_for "$(card_says "$stopped")" 30000 "the bridge never stopped from the card" >/dev/null
[ "$(shell_running)" = "false" ] || fail "the backend still reports the bridge running after Stop"
expect '!document.querySelector(".bridge__footer")' "a stopped bridge shows no launch footer"
click ".bridge__action"
wait_for "$(card_says "$connected")" 30000 "the bridge never started again from the card" >/dev/null
[ "$(shell_running)" = "true" ] || fail "the backend does not report the bridge running after Start"
expect 'document.querySelector(".bridge__footer").innerText.startsWith("Process ")' "the running card's footer"
echo "$e2e_name: the card stopped and started the bridge"

# A daemon that takes its lock only after its start has answered, as on a busy machine:
# the card learns of it when it comes, with no press and no poll of the page's own.
mv "$managed_tool" "$work/kestrelon"
cat >"$managed_tool" <<EOF
#!/bin/sh
if [ "\$1" = agent-shell ] && [ -e "$work/home/slow-bridge" ]; then
  echo \$\$ >>"$work/home/slow-starts"
  # Gives up after a minute, so that a failed run leaves nothing waiting.
  ( for _ in \$(seq 600); do [ -e "$work/home/release-bridge" ] && exec "$work/kestrelon" "\$@"; sleep 0.1; done ) \\
    </dev/null >/dev/null 2>&1 &
  exit 0
fi
exec "$work/kestrelon" "\$@"
EOF
chmod +x "$managed_tool"
touch "$work/home/slow-bridge"
click ".bridge__action"
wait_for "$(card_says "$stopped")" 30000 "the bridge never stopped from the card before the slow start" >/dev/null
click ".bridge__action"
await_state 30 '[ -s "$work/home/slow-starts" ]' || fail "the card's Start never ran the tool"
wait_for "$(card_says "$stopped")" 30000 "the slow start was never answered" >/dev/null
[ "$(shell_running)" = "false" ] || fail "the held daemon runs before it was let go"
touch "$work/home/release-bridge"
rm "$work/home/slow-bridge"
wait_for "$(card_says "$connected")" 30000 "the card never learned of the daemon that came up after its start" >/dev/null
echo "$e2e_name: a daemon slower than its start shows on the card when it comes"

# ---- the Command policy pane ------------------------------------------------------------------
click ".account__row"
click '//div[contains(@class, "account__menu")]//button[normalize-space()="Profile"]'
click '.settings__nav-item[data-section="execPolicy"]'
wait_for 'document.querySelector(".policy[data-policy=exec] .chips-block") !== null' 20000 "the Command policy pane never showed its lists" >/dev/null
allow_field="input[aria-label='Allowed (regex)']"
type_into "$allow_field" "git status"
click '//section[.//h4[normalize-space()="Allowed (regex)"]]//button[contains(@class, "chips__addbtn")]'
wait_for '[...document.querySelectorAll(".policy[data-policy=exec] .chip--allow code")].some((c) => c.innerText === "git status") && document.querySelector("'"$allow_field"'").value === ""' \
  10000 "the added rule never showed as a chip" >/dev/null
policy="$(js 'k.invoke("exec_policy_get", {}).then((p) => done(p.allow), (e) => done({error: e}));')"
case "$policy" in *'"git status"'*) ;; *) fail "the backend's allow list lacks the rule: $policy" ;; esac
wait_for 'document.querySelector(".settings .policy-notice") !== null' 10000 "no restart notice after a policy edit with the bridge running" >/dev/null
echo "$e2e_name: the allow rule was added ($policy) and the restart notice shows"

bad='/git (status/'
type_into "$allow_field" "$bad"
click '//section[.//h4[normalize-space()="Allowed (regex)"]]//button[contains(@class, "chips__addbtn")]'
refusal="$(wait_for '(() => { const a = document.querySelector(".policy__error[data-list=allow]"); return a && a.innerText; })()' \
  10000 "the invalid rule was not refused on screen")"
case "$refusal" in *"is not a valid regular expression"*) ;; *) fail "the refusal does not give the backend's reason: $refusal" ;; esac
expect 'document.querySelector("'"$allow_field"'").value === '"$(json_str "$bad")" "the refused rule's text stays in the field"
expect 'document.querySelector(".error-panel") === null' "a refused rule must not replace the page"
policy="$(js 'k.invoke("exec_policy_get", {}).then((p) => done(p.allow), (e) => done({error: e}));')"
case "$policy" in *"(status"*) fail "the backend kept the invalid rule: $policy" ;; esac
echo "$e2e_name: the invalid rule was refused: $refusal"

click '//div[@role="dialog"]//div[contains(@class, "policy-notice")]//button[normalize-space()="Restart agent-shell"]'
wait_for 'document.querySelector(".settings .policy-notice") === null' 30000 "the notice stayed after the restart" >/dev/null
# The daemon may come up after the restart has answered (the card is told when it does).
await_state 30 '[ "$(shell_running)" = "true" ]' || fail "the bridge is not running after the restart"
echo "$e2e_name: the notice restarted the bridge"

# ---- the model picker ----------------------------------------------------------------------------
click ".settings__close"
click '//div[@role="tablist"]//button[normalize-space()="Chat"]'
click '//nav[contains(@class, "threads")]//button[contains(., "New chat")]'
wait_for 'document.querySelector(".model-selector__trigger:not(:disabled)") !== null' 30000 "the composer never showed its model picker" >/dev/null
click ".model-selector__trigger"
wait_for 'document.querySelector(".model-popover [role=listbox]") !== null' 20000 "the picker never listed the catalogue" >/dev/null
click '.model-row[data-key="large"]'
wait_for 'document.querySelector(".model-popover") === null && document.querySelector(".model-selector__label").innerText === "Dev Large"' \
  10000 "the picker does not show the picked model" >/dev/null
expect 'localStorage.getItem("kestrelon:last-model") === JSON.stringify({state: {lastSelectedModel: "large"}, version: 1})' "the picked model is remembered"
click ".model-selector__trigger"
expect 'document.querySelector(".model-row[data-key=large]").getAttribute("aria-selected") === "true"' "the picked row is checked"
echo "$e2e_name: the picker chose Dev Large"
echo "$e2e_name: passed"
