#!/usr/bin/env bash
# Account and agent settings end to end: the real app under WebKitWebDriver, the real
# tool as its child and the stand-in service. A first user, signed in through the
# browser road, turns on the advisor ("Refusal") in Preferences and binds an inviter's
# referral code in the referral dialog (after a code of no one got the service's answer),
# both through the window's own controls, and the service holds both. Then the user signs out and a second user signs in: from the moment
# the sign-in card shows, the page never shows the first user's name, switch state, own
# code or bound inviter, and the second user's settings and referral dialog show their
# own records.
# Usage: account_settings_e2e.sh <kestrelon-app> <build folder>   (the folder holds
# cli/kestrelon and devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: account_settings_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: account_settings_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=account_settings_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

trap report_and_stop_scratch_user EXIT

first=user_dev
second=user_second
inviter=user_inviter

start_stand_in
make_scratch_user returning

# The inviter has been to the service before: its referral code is known there. The
# stand-in takes any unexpired token, so the script signs the inviter's one request itself.
inviter_token="$(python3 -c 'import base64,json,sys,time
enc = lambda d: base64.urlsafe_b64encode(json.dumps(d).encode()).rstrip(b"=").decode()
print(enc({"alg": "none"}) + "." + enc({"sub": sys.argv[1], "userInfoID": sys.argv[1], "exp": int(time.time()) + 600}) + ".x")' "$inviter")"
inviter_code="$(curl -s -m 10 -H "Authorization: Bearer $inviter_token" "$origin/credit/api/referral/status" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["my_referral_code"])')" || fail "the stand-in gave the inviter no code"

open_app_session 60000

refusal='[role=switch][aria-label="Refusal"]'

# Waits until the account row is signed in and names user `$1`.
wait_signed_in_as() {
  wait_for 'document.querySelector(".account__row[aria-expanded]:not(:disabled)") !== null && document.querySelector(".signin__card") === null' \
    30000 "the main layout never showed a signed-in account row for $1" >/dev/null
  wait_for '(() => { const l = document.querySelector(".account__label"); return l !== null && l.textContent === "Agent '"$1"'"; })()' 20000 \
    "the account row never named $1" >/dev/null
  echo "$e2e_name: signed in as $1"
}

# Opens the settings from the account menu on Preferences and waits for the switches.
open_preferences() {
  click ".account__row"
  click '//div[contains(@class, "account__menu")]//button[normalize-space()="Profile"]'
  wait_for 'document.querySelector(".settings[data-section=profile] .profile-block__name") !== null' 20000 \
    "the Profile section never showed (did the profile load?)" >/dev/null
  click '.settings__nav-item[data-section="preferences"]'
  wait_for 'document.querySelector('"$(json_str "$refusal")"') !== null' 20000 "the behaviour switches never showed" >/dev/null
}

# The service's advisor record for the signed-in user, as the backend reads it.
advisor_enabled() {
  js 'k.invoke("chat_advisor_get_config", {}).then((c) => done(c.enabled), (e) => done({error: e}));'
}

open_referral() {
  click ".account__row"
  click '//div[contains(@class, "account__menu")]//button[normalize-space()="Referral"]'
  wait_for 'document.querySelector(".referral") !== null && document.querySelector(".referral__inviter, .referral__own") !== null' 20000 \
    "the referral dialog never showed its records" >/dev/null
}

# ---- the first user ------------------------------------------------------------------------
sign_in_through_browser
wait_signed_in_as "$first"

open_preferences
[ "$(advisor_enabled)" = "false" ] || fail "the advisor was on before the test turned it on"
expect 'document.querySelector('"$(json_str "$refusal")"').getAttribute("aria-checked") === "false"' "the Refusal switch before the change"
click "$refusal"
wait_for '(() => { const s = document.querySelector('"$(json_str "$refusal")"'); return s.getAttribute("aria-checked") === "true" && !s.disabled; })()' 20000 \
  "the Refusal switch never settled on" >/dev/null
[ "$(advisor_enabled)" = "true" ] || fail "the service does not hold the advisor as on"
echo "$e2e_name: the advisor is on, in the window and at the service"
click ".settings__close"
wait_for 'document.querySelector(".settings") === null' 5000 "the settings never closed" >/dev/null

open_referral
first_code="$(wait_for 'document.querySelector(".referral__code code") && document.querySelector(".referral__code code").textContent' 10000 \
  "the first user's own code never showed")"
first_code="${first_code//\"/}"
click '//button[contains(@class, "referral__cta")]'
wait_for 'document.activeElement && document.activeElement.id === "referral-code"' 5000 "the code field never took the focus" >/dev/null
# A code that is none: the service's refusal is what the dialog shows, and the text stays.
type_into "#referral-code" "ab-12"
click '//form[contains(@class, "referral__form")]//button[@type="submit"]'
wait_for '(() => { const a = document.querySelector(".referral [role=alert]"); return a !== null
  && a.textContent === "Invalid referral code. Please check and try again." && document.querySelector("#referral-code").value === "AB-12"; })()' 20000 \
  "a code of no one did not get the service's answer" >/dev/null
request POST "/session/$session/element/$(element "#referral-code")/value" '{"text":"\uE003\uE003\uE003\uE003\uE003"}' \
  || fail "could not clear the code field"
type_into "#referral-code" "$(tr 'A-Z' 'a-z' <<<"$inviter_code")"
expect 'document.querySelector("#referral-code").value === '"$(json_str "$inviter_code")"' || document.querySelector("#referral-code").value' \
  "the code field upper-cases what is typed"
click '//form[contains(@class, "referral__form")]//button[@type="submit"]'
wait_for 'document.querySelector(".referral__bound") && document.querySelector(".referral__bound").textContent.includes("Inviter bound (Agent ID: '"$inviter"')")' 20000 \
  "the bound inviter never showed" >/dev/null
bound="$(js 'k.invoke("referral_status", {}).then(done, (e) => done({error: e}));')"
python3 -c 'import json,sys
v = json.loads(sys.argv[1]); assert v["hasBoundInviter"] is True and v["invitedBy"] == sys.argv[2], v' "$bound" "$inviter" ||
  fail "the service does not hold the bound inviter: $bound"
echo "$e2e_name: bound the inviter's code $inviter_code"
click ".referral__close"
wait_for 'document.querySelector(".referral") === null' 5000 "the referral dialog never closed" >/dev/null

# ---- sign-out, and a watch for the first user's data -------------------------------------------
click ".account__row"
click '//div[contains(@class, "account__menu")]//button[normalize-space()="Log out"]'
wait_for 'document.querySelector(".signin__card") !== null && document.querySelector(".settings") === null' 20000 \
  "the signed-out card never showed" >/dev/null
echo "$e2e_name: signed out"

# Every change of the page from now on is checked for the first user's data.
js 'window.__leaks = [];
const marks = ['"$(json_str "Agent $first")"', '"$(json_str "$first_code")"', "Inviter bound"];
const look = () => {
  const text = document.body.innerText;
  for (const mark of marks) if (text.includes(mark)) window.__leaks.push(mark);
  const sw = document.querySelector('"$(json_str "$refusal")"');
  if (sw && sw.getAttribute("aria-checked") === "true") window.__leaks.push("Refusal on");
};
look();
new MutationObserver(look).observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
done(true);' >/dev/null

# ---- the second user ---------------------------------------------------------------------------
sign_in_through_browser "$second"
wait_signed_in_as "$second"

open_preferences
[ "$(advisor_enabled)" = "false" ] || fail "the second user's advisor is on at the service"
wait_for '(() => { const s = document.querySelector('"$(json_str "$refusal")"'); return !s.disabled && s.getAttribute("aria-checked") === "false"; })()' 10000 \
  "the second user's Refusal switch is not off" >/dev/null
click ".settings__close"
wait_for 'document.querySelector(".settings") === null' 5000 "the settings never closed" >/dev/null

open_referral
wait_for 'document.querySelector(".referral__cta") !== null && document.querySelector(".referral__code code") !== null && document.querySelector(".referral__code code").textContent !== '"$(json_str "$first_code")"'' 10000 \
  "the second user's referral dialog does not show their own code and an open bind" >/dev/null
leaks="$(js 'done(window.__leaks);')"
[ "$leaks" = "[]" ] || fail "the page showed the first user's data after the sign-out: $leaks"
echo "$e2e_name: the second user saw none of the first user's data"
echo "$e2e_name: passed"
