#!/usr/bin/env bash
# A card top-up end to end: the real app under WebKitWebDriver, signed in through the
# browser road, against the stand-in's working credit service. From the app's own page
# (its bridge) a checkout is started; the test browser pays on the stand-in's checkout
# page and is sent back with the credit-return link, which a second start of the app
# hands to the running one. The page hears "credit:result", asks the service about the
# session and sees the new balance. A forged return link before it changes nothing: the
# link is a reason to ask, never proof of payment.
# Usage: credits_e2e.sh <kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: credits_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: credits_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=credits_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
trap stop_scratch_user EXIT

start_stand_in
make_scratch_user returning

start_driver
create_session
start_browser_sign_in

check() {  # check <python assertion over v> <what> <json>
  python3 -c 'import json,sys
v = json.loads(sys.argv[2])
assert '"$1"', v' "$2" "$3" >/dev/null 2>&1 || fail "$2: $3"
}
invoke() { page 'k.invoke("'"$1"'", '"$2"').then(done, (e) => done({error: e}));'; }
results() {  # waits for the n-th "credit:result"; prints them all
  page 'const look = (n) => { if (window.__credit.length >= '"$1"' || n <= 0) done(window.__credit); else setTimeout(() => look(n - 1), 100); }; look(300);'
}
balance() { invoke credit_balance '{}'; }

page 'window.__credit = []; k.listen("credit:result", (e) => window.__credit.push(e.payload)).then(() => done(true));' >/dev/null
check 'v["creditBalance"] == 0' "the balance before the top-up" "$(balance)"

# A forged return: the page is told to look, and the service knows of no payment.
"$app" "kestrelon://credit-return?status=success&session_id=cs_forged" >"$work/forged.log" 2>&1 \
  || fail "the start with the forged link failed"
# The start that hands its link over leaves the bus the way it came, without a warning.
if grep -q '"level":"WARN"' "$work/forged.log"; then cat "$work/forged.log" >&2; fail "the start that handed its link over warned"; fi
check 'v == [{"status": "success", "sessionId": "cs_forged", "checkout": None}]' "the forged link's credit:result" "$(results 1)"
check 'v["error"]["kind"] == "server" and v["error"]["status"] == 404' "the forged session's status" \
  "$(invoke credit_tx_status '{txHash: "cs_forged"}')"
check 'v["creditBalance"] == 0' "the balance after a forged return" "$(balance)"

# The checkout, from the page's bridge, with the return links the page passes.
checkout="$(invoke credit_stripe_create_session '{amountUsd: 25,
  successUrl: "kestrelon://credit-return?status=success&session_id={CHECKOUT_SESSION_ID}",
  cancelUrl: "kestrelon://credit-return?status=cancel"}')"
check 'v["url"].startswith("'"$origin"'/credit/checkout/cs_dev_")' "the checkout's page" "$checkout"
url="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["url"])' "$checkout")"
session_id="${url##*/}"
check 'v["pending"] is True and v["credited"] is False' "the unpaid session's status" \
  "$(invoke credit_tx_status '{txHash: "'"$session_id"'"}')"

# The browser pays; the return link comes back by a second start of the app.
link="$("$(dirname "$0")/lib/test_browser" --follow "$url")"
[ "$link" = "kestrelon://credit-return?status=success&session_id=$session_id" ] || fail "the checkout sent the browser to '$link'"
"$app" "$link" >"$work/return.log" 2>&1 || { cat "$work/return.log" >&2; fail "the start with the return link failed"; }
check 'v[1] == {"status": "success", "sessionId": "'"$session_id"'", "checkout": None}' "the return's credit:result" "$(results 2)"

status="$(invoke credit_tx_status '{txHash: "'"$session_id"'"}')"
check 'v["credited"] is True and v["pending"] is False and v["balanceAfter"] == 25' "the paid session's status" "$status"
after="$(balance)"
check 'v["creditBalance"] == 25 and v["totalRecharged"] == 25' "the balance after the top-up" "$after"
check 'v["topups"][0]["txHash"] == "'"$session_id"'" and v["topups"][0]["chain"] == "stripe"' "the top-up history" \
  "$(invoke credit_topups '{page: 1, pageSize: 20}')"
echo "credits_e2e: the checkout's return showed the new balance: $after"
echo "credits_e2e: passed"
