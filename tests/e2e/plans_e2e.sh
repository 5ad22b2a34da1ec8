#!/usr/bin/env bash
# A plan upgrade that asks for card authentication, end to end: the real app under
# WebKitWebDriver, the real tool as its child and the stand-in service, with a test
# browser as this user's browser. The demo account holds the Plus plan; in the pricing
# dialog the user upgrades to Pro, which the stand-in answers with a hosted invoice page.
# The page opens that page in the browser and says that verification is needed; the
# browser confirms the charge there and the service then holds Pro.
# Usage: plans_e2e.sh <kestrelon-app> <build folder>   (the folder holds cli/kestrelon
# and devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: plans_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: plans_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=plans_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"
source "$(dirname "$0")/../../scripts/lib/demo_road.sh"
test_browser="$(cd "$(dirname "$0")/lib" && pwd)/test_browser"

trap report_and_stop_scratch_user EXIT

start_stand_in
make_scratch_user returning
export KESTRELON_E2E_BROWSER_LOG="$work/browser.log"
demo_install_entry kestrelon-e2e-browser.desktop "[Desktop Entry]
Type=Application
Name=End-to-end test browser
Exec=$(demo_exec_argument "$test_browser") %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;
" http https || fail "could not install the test browser"

# The demo account subscribed to Plus before: the stand-in takes any unexpired token, so
# the script signs these requests itself.
demo_token="$(python3 -c 'import base64,json,time
enc = lambda d: base64.urlsafe_b64encode(json.dumps(d).encode()).rstrip(b"=").decode()
print(enc({"alg": "none"}) + "." + enc({"sub": "user_dev", "userInfoID": "user_dev", "exp": int(time.time()) + 600}) + ".x")')"
checkout="$(curl -s -m 10 -X POST -H "Authorization: Bearer $demo_token" -H 'Content-Type: application/json' \
  --data '{"plan":"plus"}' "$origin/subscription/api/subscribe")" || fail "the stand-in gave no checkout"
checkout_url="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["checkout_url"])' "$checkout")" \
  || fail "the subscription answered $checkout"
curl -s -m 10 -o /dev/null -X POST --data 'confirm=1' "$checkout_url" || fail "could not pay the Plus checkout"

open_app_session 30000
sign_in_through_browser
wait_for 'document.querySelector(".account__row[aria-expanded]:not(:disabled)") !== null && document.querySelector(".signin__card") === null' \
  30000 "the main layout never showed a signed-in account row" >/dev/null

click ".account__row"
click '//div[contains(@class, "account__menu")]//button[normalize-space()="Upgrade plan"]'
click '//div[contains(@class, "credit-pricing")]//button[normalize-space()="Upgrade to Pro ↗"]'
click '//div[contains(@class, "credit-confirm")]//div[@aria-label="Upgrade to Pro?"]//button[normalize-space()="Upgrade"]'
wait_for '(() => { const t = document.querySelector(".toasts"); return t !== null && t.innerText.includes("Agent verification required"); })()' 20000 \
  "the upgrade never said that verification is needed" >/dev/null
await_state 10 'grep -q "^test_browser: opened $origin/subscription/invoice/" "$work/browser.log" 2>/dev/null' || true
grep -q "^test_browser: opened $origin/subscription/invoice/" "$work/browser.log" 2>/dev/null \
  || fail "the invoice page was not opened in the browser: $(cat "$work/browser.log" 2>/dev/null)"
expect 'document.querySelector(".credit-pricing__updating") === null || "the page waits for a change the service has not made"' \
  "after the upgrade asked for verification"
echo "$e2e_name: the upgrade opened the invoice page in the browser"

# The browser pressed the page's button: the charge is confirmed and the line moved.
plan() { js 'k.invoke("subscription_get", {refresh: false}).then((s) => done(s.creditSub && s.creditSub.plan), (e) => done({error: e}));'; }
plan_is_pro() { [ "$(plan)" = '"pro"' ]; }
await_state 10 plan_is_pro || fail "the service holds $(plan) after the invoice page, not pro"
echo "$e2e_name: passed"
