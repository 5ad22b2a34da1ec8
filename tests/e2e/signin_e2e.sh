#!/usr/bin/env bash
# Browser sign-in end to end: the real app under WebKitWebDriver, the real tool as its
# child and the stand-in service. The page asks for the sign-in URL, the stand-in's
# sign-in site answers it with the login link, and a second start of the app hands that
# link to the running one, which signs in and tells the page. A link that answers no
# pending sign-in (the used one again, a forged one) leaves the window signed in and a
# pending sign-in to the user's own link.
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

# A login link that answers no pending sign-in changes nothing; the app says so in its log.
ignored_links() { grep -c 'ignored SSO deep link' "$work/driver.log" || true; }
hand_over() { "$app" "$1" >"$work/handed.log" 2>&1 || { cat "$work/handed.log" >&2; fail "the start with $1 failed"; }; }
wait_ignored() {
  await_state 30 '[ "$(ignored_links)" -ge '"$1"' ]' || fail "the app never logged the link it ignored ($(ignored_links) of $1)"
}
signed_in_window() {
  local now
  now="$(page 'k.invoke("chat_refresh_status", {}).then((s) => { const out = document.body.innerText.includes("signed out");
  done(s.has_session && !out ? "signed in" : JSON.stringify({status: s, signedOutShown: out})); }, (e) => done({error: e}));')"
  [ "$now" = "signed in" ] || fail "$1: the window is not signed in: $now"
}
forged="kestrelon://login?jwt=forged.token.value&state=$(python3 -c 'import uuid; print(uuid.uuid4())')"
# Whether the window shows itself signed out at any moment from here on.
page 'window.__signedOutShown = false; new MutationObserver(() => {
  if (document.body.innerText.includes("signed out")) window.__signedOutShown = true;
}).observe(document.body, {subtree: true, childList: true, characterData: true}); done(true);' >/dev/null

# The same link again: its nonce is used up, so it is no longer ours. Then a forged one.
hand_over "$link"
wait_ignored 1
hand_over "$forged"
wait_ignored 2
signed_in_window "after a used and a forged link"
echo "$e2e_name: a used and a forged link left the window signed in"

# A pending sign-in: a forged link first, then the user's own, which still signs in.
url="$(page 'k.invoke("identity_sso_begin", {}).then(done, (e) => done({error: e}));')"
genuine="$("$(dirname "$0")/lib/test_browser" --follow "$url")"
case "$genuine" in kestrelon://login\?jwt=*) ;; *) fail "the sign-in site answered no login link: '$genuine'" ;; esac
hand_over "$forged"
wait_ignored 3
hand_over "$genuine"
second="$(results 2)"
python3 -c 'import json,sys
r = json.loads(sys.argv[1])
assert r == [{"ok": True, "error": None}] * 2, "sso:result was %r" % (r,)' "$second" \
  || fail "after the forged links: $second"
signed_in_window "after the second sign-in"
shown="$(page 'done(window.__signedOutShown);')"
[ "$shown" = "false" ] || fail "the window showed itself signed out on the way"
echo "$e2e_name: the forged link spent nothing; the user's own link signed in"

[ -f "$work/state/identity.json" ] || fail "the tool did not store its login"
echo "signin_e2e: passed"
