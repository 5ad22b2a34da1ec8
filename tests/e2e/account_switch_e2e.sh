#!/usr/bin/env bash
# Signing out and straight back in as another account, end to end: the real app under
# WebKitWebDriver, the real tool as its child and the stand-in service, with a test
# browser as this user's browser and the built app as the handler of kestrelon:// links.
# The demo account holds a balance of its own, so each account's badge tells them apart.
# Twice the user logs out from the account menu and signs in again with no pause: once
# with a login link for the second account that comes back the moment the sign-out has
# ended (as from a browser tab that was ready), once by pressing the sign-in card's
# button at once, which goes through the browser for the demo account. Each time the
# main window comes back, names the new account and its badge shows that account's balance;
# the card goes from "Paired" straight to the main window. Last, the session row is deleted
# while the tool stays paired, and the expired card comes back.
# Usage: account_switch_e2e.sh <kestrelon-app> <build folder>   (the folder holds
# cli/kestrelon and devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: account_switch_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: account_switch_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=account_switch_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"
source "$(dirname "$0")/../../scripts/lib/demo_road.sh"
test_browser="$(cd "$(dirname "$0")/lib" && pwd)/test_browser"

trap report_and_stop_scratch_user EXIT

demo_user=user_dev
demo_balance='$15.00'
other_user=user_second
other_balance='$5.00 ($5.00 free credits remaining)'

start_stand_in
make_scratch_user returning
export KESTRELON_E2E_BROWSER_LOG="$work/browser.log"
demo_register_link_handler "$app" >/dev/null || fail "could not make the app the handler of kestrelon:// links"
demo_install_entry kestrelon-e2e-browser.desktop "[Desktop Entry]
Type=Application
Name=End-to-end test browser
Exec=$(demo_exec_argument "$test_browser") %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;
" http https || fail "could not install the test browser"

# The demo account was credited before. The stand-in takes any unexpired token, so the
# script signs this one request itself.
demo_token="$(python3 -c 'import base64,json,sys,time
enc = lambda d: base64.urlsafe_b64encode(json.dumps(d).encode()).rstrip(b"=").decode()
print(enc({"alg": "none"}) + "." + enc({"sub": sys.argv[1], "userInfoID": sys.argv[1], "exp": int(time.time()) + 600}) + ".x")' "$demo_user")"
claimed="$(curl -s -m 10 -X POST -H "Authorization: Bearer $demo_token" -H 'Content-Type: application/json' --data '{}' \
  "$origin/credit/api/migration/reward/claim")" || fail "the stand-in did not credit the demo account"
case "$claimed" in *'"ok":true'*) ;; *) fail "crediting the demo account answered $claimed" ;; esac

open_app_session 60000

badge='button[data-onboarding="credit-badge"]'
badge_is() { printf '(() => { const b = document.querySelector(%s); return b !== null && b.innerText.replace(/\\s+/g, " ").trim() === %s; })()' \
  "'$badge'" "$(json_str "$1")"; }

# Waits until the main window is back, names account `$1` and its badge reads `$2`.
wait_main_window_of() {
  wait_for 'document.querySelector(".chat") !== null && document.querySelector(".signin__card") === null' 30000 \
    "the main window never came back for $1" >/dev/null
  wait_for '(() => { const l = document.querySelector(".account__label"); return l !== null && l.textContent === "Agent '"$1"'"; })()' 20000 \
    "the account row never named $1" >/dev/null
  wait_for "$(badge_is "$2")" 20000 "the balance badge never showed $1's balance $2" >/dev/null
  echo "$e2e_name: the main window shows $1 with the balance $2"
}

# The page counts the sign-in results and the sign-out's closing event.
sign_ins() { wait_for "window.__ssoResults.length >= $1 && JSON.stringify(window.__ssoResults[$1 - 1])" 30000 "no result of sign-in $1"; }
log_out() {
  js 'window.__signedOut = false; done(true);' >/dev/null
  click ".account__row"
  click '//div[contains(@class, "account__menu")]//button[normalize-space()="Log out"]'
}

sign_in_through_browser "$demo_user"
js 'k.listen("sso:expired", (e) => { if (e.payload.reason === "logged_out") window.__signedOut = true; }).then(() => done(true));' >/dev/null
wait_main_window_of "$demo_user" "$demo_balance"

# ---- a login link that comes back the moment the sign-out has ended ---------------------------
url="$(js 'k.invoke("identity_sso_begin", {}).then(done, (e) => done({error: e}));')"
url="${url//\"/}"
case "$url" in "$origin/signin/cli-auth?"*) ;; *) fail "identity_sso_begin answered $url" ;; esac
link="$("$test_browser" --follow "$url&user=$other_user")"
case "$link" in kestrelon://login\?jwt=*) ;; *) fail "the sign-in site answered no login link: '$link'" ;; esac
log_out
wait_for 'window.__signedOut' 20000 "the sign-out never ended" >/dev/null
"$app" "$link" >"$work/link.log" 2>&1 || { cat "$work/link.log" >&2; fail "the start with the login link failed"; }
[ "$(sign_ins 2)" = '"{\"ok\":true,\"error\":null}"' ] || fail "the second sign-in failed: $(sign_ins 2)"
wait_main_window_of "$other_user" "$other_balance"

# ---- the sign-in card's button, pressed as soon as the card shows ------------------------------
log_out
wait_for 'document.querySelector(".signin__card") !== null' 10000 "the signed-out card never showed" >/dev/null
# Every heading the card shows from here on, as the page changes it.
js 'window.__cardHeadings = []; const note = () => { const h = document.querySelector("#signin-title");
  const text = h ? h.textContent : null; const seen = window.__cardHeadings;
  if (seen.length === 0 || seen[seen.length - 1] !== text) seen.push(text); };
note(); new MutationObserver(note).observe(document.body, {childList: true, subtree: true, characterData: true}); done(true);' >/dev/null
click '//div[contains(@class, "signin__card")]//button[normalize-space()="Sign in with Kestrelon"]'
[ "$(sign_ins 3)" = '"{\"ok\":true,\"error\":null}"' ] || fail "the sign-in from the card failed: $(sign_ins 3)"
grep -q '^test_browser: handed kestrelon://login to the desktop' "$work/browser.log" \
  || fail "the card's sign-in did not go through the browser"
wait_main_window_of "$demo_user" "$demo_balance"
# Once it said "Paired" the card said nothing else before it went.
expect '(() => { const seen = window.__cardHeadings; const paired = seen.indexOf("Paired");
  return (paired > 0 && seen.slice(paired).every((h) => h === "Paired" || h === null) && seen[seen.length - 1] === null)
    || JSON.stringify(seen); })()' "the card's headings through the sign-in"
echo "$e2e_name: the card went from Paired to the main window: $(js 'done(window.__cardHeadings);')"

identity="$(js 'k.invoke("identity_get", {}).then(done, (e) => done({error: e}));')"
case "$identity" in *'"state":"paired"'*) ;; *) fail "the tool is not paired after the switches: $identity" ;; esac

# ---- the session row goes while the tool stays paired: the next status poll raises the card ----
python3 -c 'import sqlite3,sys
db = sqlite3.connect(sys.argv[1], timeout=10)
with db: db.execute("DELETE FROM app_session")' "$work/data/com.kestrelonhub.app/kestrelon.db" || fail "could not delete the session row"
wait_for '(() => { const c = document.querySelector(".signin__card"); return c !== null && c.innerText.includes("Your session expired")
  && [...c.querySelectorAll("button")].some((b) => b.textContent.trim() === "Sign in with Kestrelon" && !b.disabled); })()' 20000 \
  "losing the session row never brought the expired card back" >/dev/null
echo "$e2e_name: the expired card came back once the session row was gone"

echo "$e2e_name: passed"
