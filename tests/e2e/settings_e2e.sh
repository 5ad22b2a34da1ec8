#!/usr/bin/env bash
# The account settings end to end: the real app under WebKitWebDriver, the real tool as
# its child and the stand-in service. Signed in through the browser road, the script
# opens the settings from the sidebar's account menu with WebDriver clicks, waits for
# the Preferences section (shown once the profile arrived from the service), switches
# the theme (the root element follows and the choice is stored), switches the language
# to Chinese and back, and signs out from the settings' Identity section: the sign-in card
# shows and the backend reports no session.
# Usage: settings_e2e.sh <kestrelon-app> <build folder>   (the folder holds cli/kestrelon
# and devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: settings_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: settings_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=settings_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

trap report_and_stop_scratch_user EXIT

start_stand_in

# A returning user: the first-run guide was seen before.
make_scratch_user returning

open_app_session 30000

# JSON checks on a value the page gave: `python3 -c` with the value as `v`.
check() {
  python3 -c 'import json,sys
v = json.loads(sys.argv[1])
'"$2" "$1" || fail "$3: $1"
}

# ---- sign in through the browser road ----------------------------------------------
start_browser_sign_in
signed="$(wait_for 'window.__ssoResults.length > 0 && window.__ssoResults' 20000 "no sign-in result")"
check "$signed" 'assert v == [{"ok": True, "error": None}]' "sign-in result"

# The account row knows the user is signed in once a status poll said so; the paired
# card goes by itself.
wait_for 'document.querySelector(".account__row[aria-expanded]:not(:disabled)") !== null && document.querySelector(".signin__card") === null' \
  30000 "the main layout never showed a signed-in account row" >/dev/null
echo "$e2e_name: signed in"

# ---- the settings, opened from the sidebar's account menu -----------------------------
click ".account__row"
click '//div[contains(@class, "account__menu")]//button[normalize-space()="Profile"]'
wait_for 'document.querySelector(".settings[data-section=profile]") !== null' 10000 "the settings never opened on Profile" >/dev/null
click '.settings__nav-item[data-section="preferences"]'
wait_for 'document.querySelector(".settings[data-section=preferences] .prefs") !== null' 20000 \
  "the Preferences controls never showed (did the profile load?)" >/dev/null
echo "$e2e_name: the settings show Preferences"

# ---- appearance -------------------------------------------------------------------------
appearance='//div[contains(@class, "prefs__row")][.//span[normalize-space()="Appearance"]]//button[contains(@class, "dropdown__button")]'
for mode in dark light; do
  click "$appearance"
  click '//li[@role="option"][@data-value="'"$mode"'"]'
  theme="$(wait_for '(() => { const r = document.documentElement; return r.dataset.theme === "'"$mode"'" && {theme: r.dataset.theme, dark: r.classList.contains("dark"), stored: JSON.parse(localStorage.getItem("kestrelon:theme-mode"))}; })()' \
    5000 "the root element never took the $mode theme")"
  check "$theme" 'assert v["dark"] == ("'"$mode"'" == "dark") and v["stored"] == {"state": {"mode": "'"$mode"'"}, "version": 1}, v' "theme $mode"
done
echo "$e2e_name: the theme follows the Appearance choice"

# ---- language ---------------------------------------------------------------------------
click '//div[contains(@class, "prefs__row")][.//span[normalize-space()="Language"]]//button[contains(@class, "dropdown__button")]'
click '//li[@role="option"][@data-value="zh"]'
wait_for '(() => { const s = document.querySelector(".settings"); return s && s.innerText.includes("外观") && s.innerText.includes("偏好设置") && !s.innerText.includes("Appearance"); })()' \
  5000 "the settings never turned Chinese" >/dev/null
click '//div[contains(@class, "prefs__row")][.//span[normalize-space()="语言"]]//button[contains(@class, "dropdown__button")]'
click '//li[@role="option"][@data-value="en"]'
wait_for 'document.querySelector(".settings").innerText.includes("Appearance")' 5000 "the settings never turned back to English" >/dev/null
echo "$e2e_name: the language switches to Chinese and back"

# ---- sign-out from the settings' Identity section ------------------------------------------
click '.settings__nav-item[data-section="identity"]'
click ".identity__logout"
wait_for '(() => { const c = document.querySelector(".signin__card"); return c !== null && c.innerText.includes("signed out. Sign in to continue"); })()' \
  20000 "the signed-out card never showed" >/dev/null
wait_for 'document.querySelector(".settings") === null' 2000 "the settings stayed open over the sign-in card" >/dev/null
status="$(page 'k.invoke("chat_refresh_status", {}).then(done, (e) => done({error: e}));')"
check "$status" 'assert v["has_session"] is False and v["identity_paired"] is False and v["last_expiry_reason"] == "logged_out", v' "status after sign-out"
echo "$e2e_name: signed out; status $status"
echo "$e2e_name: passed"
