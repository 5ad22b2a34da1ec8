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
e2e_name=signin_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
trap stop_scratch_user EXIT

start_stand_in
make_scratch_user

start_driver
create_session

start_browser_sign_in
link="$login_link"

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
