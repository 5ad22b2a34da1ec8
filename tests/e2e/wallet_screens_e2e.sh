#!/usr/bin/env bash
# The wallet screens end to end: the real app under WebKitWebDriver, the real tool as
# its child and the stand-in service, driven through the page's own controls. Signed in
# through the browser road, the script takes the routing-rules update the conversation
# view offers, then opens the agent wallet from the credit overview's View and
# asks to back up the EVM key: with two-factor authentication off it is sent to set it
# up, reads the key shown for manual entry, is refused a wrong code (the dialog stays
# with its message), and turns it on with a TOTP code computed here. The approval policy
# is then switched on behind a fresh code and off again without one (the action token
# is reused), and the key is exported with a backup code. Afterwards neither the key
# nor the two-factor key nor a backup code is in any file the app or the tool wrote
# (data folder, home, state, temporary folder, the app's log) or in the page's storage.
# Usage: wallet_screens_e2e.sh <kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: wallet_screens_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: wallet_screens_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=wallet_screens_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

trap report_and_stop_scratch_user EXIT

start_stand_in
make_scratch_user returning
# Install logs and any other temporary file of the app land here, to be searched too.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"

open_app_session 30000

# The authenticator: the RFC 6238 code of a base32 key, `$2` steps of 30 s from now.
totp() {
  python3 - "$1" "${2:-0}" <<'TOTP'
import base64, hashlib, hmac, struct, sys, time
key = base64.b32decode(sys.argv[1] + "=" * (-len(sys.argv[1]) % 8))
step = int(time.time()) // 30 + int(sys.argv[2])
digest = hmac.new(key, struct.pack(">Q", step), hashlib.sha1).digest()
at = digest[-1] & 15
print("%06d" % ((struct.unpack(">I", digest[at:at + 4])[0] & 0x7FFFFFFF) % 1000000))
TOTP
}

# A JSON string value that `js` gave, as plain text (`page` prints strings plain).
unquote() { python3 -c 'import json,sys; print(json.loads(sys.argv[1]))' "$1"; }

# ---- sign in, open the wallet ---------------------------------------------------------
sign_in_through_browser
wait_for 'document.querySelector(".account__row[aria-expanded]:not(:disabled)") !== null && document.querySelector(".signin__card") === null' \
  30000 "the main layout never showed a signed-in account row" >/dev/null

# ---- the routing rules: the conversation view offers the newer template ---------------
wait_for 'document.querySelector(".rules-banner") !== null' 30000 "the conversation view never offered the rules update" >/dev/null
click ".rules-banner"
wait_for 'document.querySelector(".rules-confirm") !== null && document.querySelector(".rules-confirm").innerText.includes("Cheaper models")' \
  5000 "the confirmation does not show the release note" >/dev/null
click '//div[contains(@class, "rules-confirm")]//button[normalize-space()="Update"]'
wait_for '(() => { const t = document.querySelector(".toasts"); return t && t.innerText.includes("Cadenzo Mode rules updated") && document.querySelector(".rules-banner") === null; })()' \
  20000 "the update showed no success toast or left the banner" >/dev/null
rules="$(page 'k.invoke("cadenzo_rules_status", {}).then((s) => done(s.needsAttention), (e) => done({error: e}));')"
[ "$rules" = false ] || fail "the service still offers the update after it: $rules"
echo "$e2e_name: the routing rules were replaced from the banner"

# ---- the agent wallet -----------------------------------------------------------------
click ".credit-badge"
click '//section[contains(@class, "credit-overview__wallet")]//button[normalize-space()="View"]'
switch='.wallet-panel[data-chain=ethereum] .wallet-panel__policy [role=switch]'
wait_for 'document.querySelector("'"$switch"':not(:disabled)") !== null' 30000 "the EVM wallet panel never showed its policy switch" >/dev/null
expect 'document.querySelector("'"$switch"'").getAttribute("aria-checked") === "false" || "the policy starts on"' "the policy before"
echo "$e2e_name: the agent wallet shows the EVM wallet"

# Steps through the key backup's three warnings, each held for its countdown.
through_warnings() {
  local screen
  for screen in 1 2 3; do
    wait_for '(() => { const b = document.querySelector(".key-backup__next"); return b && !b.disabled && b.innerText.trim() === "'"$([ "$screen" = 3 ] && echo Continue || echo Next)"'"; })()' \
      10000 "warning $screen never let the user go on" >/dev/null
    click ".key-backup__next"
  done
}

# ---- 2FA off: the backup asks to set it up --------------------------------------------
# The texts the first warning's button shows, as the page changes them: a busy machine may
# look only after the countdown's first second has gone.
js 'const seen = []; window.__countdown = seen; window.__countdownWatch = new MutationObserver(() => {
  const b = document.querySelector(".key-backup__next"); const text = b ? b.innerText.trim() : null;
  if (text !== null && seen[seen.length - 1] !== text) seen.push(text); });
window.__countdownWatch.observe(document.body, {subtree: true, childList: true, characterData: true}); done(true);' >/dev/null
click ".wallet-panel__backup"
wait_for 'window.__countdown.length > 0' 5000 "the first warning showed no button" >/dev/null
js 'window.__countdownWatch.disconnect(); done(true);' >/dev/null
expect 'window.__countdown[0] === "3s" || JSON.stringify(window.__countdown)' "the first warning did not count down from 3s"
through_warnings
wait_for 'document.querySelector(".key-backup[data-state=enforce]") !== null' 20000 "the backup did not ask for 2FA first" >/dev/null
click '//div[contains(@class, "key-backup__enforce")]//button[normalize-space()="Set Up 2FA Now"]'
wait_for 'document.querySelector(".twofa[data-step=qr] .twofa__secret") !== null' 20000 "the set-up never showed its key" >/dev/null
# The QR code is drawn in the page: an inline SVG, and no image fetched from anywhere.
expect '(() => { const qr = document.querySelector(".twofa__qr svg.qr path");
  return (qr && qr.getAttribute("d").length > 1000 && document.querySelectorAll(".twofa img").length === 0) || "no QR code drawn in the page"; })()' \
  "the set-up's QR code"
secret="$(unquote "$(js 'done(document.querySelector(".twofa__secret").innerText.trim());')")"
[[ "$secret" =~ ^[A-Z2-7]{16,}$ ]] || fail "the set-up's key reads '$secret'"
click '//div[contains(@class, "twofa")]//button[normalize-space()="Next"]'
wait_for 'document.querySelector(".twofa[data-step=verify] .code-input__box") !== null' 5000 "Next did not ask for a code" >/dev/null

good="$(totp "$secret")"
wrong="$(printf '%06d' $(( (10#$good + 1) % 1000000 )))"
type_into ".code-input__box" "$wrong"
wait_for '(() => { const e = document.querySelector(".twofa[data-step=verify] .twofa__error"); return e && e.innerText.trim() === "Invalid verification code"; })()' \
  20000 "a wrong code did not keep the dialog open with its message" >/dev/null
expect '[...document.querySelectorAll(".code-input__box")].every((b) => b.value === "") && document.activeElement === document.querySelector(".code-input__box") || "the boxes were not cleared"' \
  "after a wrong code"
type_into ".code-input__box" "$(totp "$secret")"
wait_for 'document.querySelectorAll(".twofa[data-step=backup-codes] .twofa__codes code").length === 8' 20000 "the right code showed no backup codes" >/dev/null
backup_codes="$(unquote "$(js 'done([...document.querySelectorAll(".twofa__codes code")].map((c) => c.innerText.trim()).join(" "));')")"
click '//div[contains(@class, "twofa__actions")]//button[normalize-space()="Done"]'
wait_for 'document.querySelector(".twofa") === null && document.querySelector(".key-backup") === null' 5000 \
  "Done left the set-up or the backup open" >/dev/null
[ "$(page 'k.invoke("wallet_2fa_status", {}).then((s) => done(s.enabled), (e) => done({error: e}));')" = true ] \
  || fail "the service does not have 2FA on after the set-up"
echo "$e2e_name: 2FA set up with a computed code after a wrong one was refused"

# ---- the approval policy, on behind a code and off with the same token -----------------
click "$switch"
wait_for 'document.querySelector(".verify .code-input__box") !== null' 20000 "switching the policy did not ask for a code" >/dev/null
# One step ahead: the set-up took this step's code, and each step is taken once.
type_into ".verify .code-input__box" "$(totp "$secret" 1)"
wait_for 'document.querySelector(".verify") === null && document.querySelector("'"$switch"'").getAttribute("aria-checked") === "true"' \
  20000 "the policy never turned on after the code" >/dev/null
policy="$(page 'k.invoke("wallet_get_policy", {chainType: "ethereum"}).then((p) => done(p && p.enabled), (e) => done({error: e}));')"
[ "$policy" = true ] || fail "the service's policy after switching on: $policy"
click "$switch"
wait_for 'document.querySelector("'"$switch"':not(:disabled)") && document.querySelector("'"$switch"'").getAttribute("aria-checked") === "false"' \
  20000 "the policy never turned off again" >/dev/null
expect 'document.querySelector(".verify") === null || "a second change within minutes asked for a code again"' "the token reuse"
policy="$(page 'k.invoke("wallet_get_policy", {chainType: "ethereum"}).then((p) => done(p === null ? "none" : p.enabled), (e) => done({error: e}));')"
[ "$policy" = none ] || [ "$policy" = false ] || fail "the service's policy after switching off: $policy"
echo "$e2e_name: the approval policy switched on behind a code and off with its token"

# ---- the key, exported with a backup code ---------------------------------------------
backup_code="${backup_codes%% *}"
click ".wallet-panel__backup"
through_warnings
wait_for 'document.querySelector(".verify .code-input__box") !== null' 20000 "the backup did not ask for a code" >/dev/null
click '//div[contains(@class, "verify")]//button[normalize-space()="Use a backup code instead"]'
wait_for 'document.querySelector(".verify .backup-entry__field") !== null' 5000 "no backup-code field" >/dev/null
# Typed in lower case with a hyphen: the field keeps the letters upper-cased and the digits.
typed="$(printf '%s' "${backup_code:0:4}" | tr 'A-Z' 'a-z')-${backup_code:4}"
type_into ".verify .backup-entry__field" "$typed"
expect 'document.querySelector(".verify .backup-entry__field").value === "'"$backup_code"'" || document.querySelector(".verify .backup-entry__field").value' \
  "the backup code as typed"
click '//div[contains(@class, "verify")]//button[normalize-space()="Verify"]'
wait_for 'document.querySelector(".key-backup[data-state=result] .key-backup__key") !== null' 20000 "the export never showed the key" >/dev/null
expect '(() => { const k = document.querySelector(".key-backup__key"); return (!k.hasAttribute("data-revealed") && getComputedStyle(k).filter.includes("blur")) || "the key shows unblurred"; })()' \
  "the key before the eye button"
click ".key-backup__reveal"
key="$(unquote "$(js 'done(document.querySelector(".key-backup__key[data-revealed]").innerText.trim());')")"
[[ "$key" =~ ^0x[0-9a-f]{64}$ ]] || fail "the exported key reads '$key'"
click '//div[contains(@class, "key-backup__result")]//button[normalize-space()="Done"]'
wait_for 'document.querySelector(".key-backup") === null && !document.body.innerText.includes("'"$key"'")' 5000 "the key stayed on screen after Done" >/dev/null
echo "$e2e_name: the key was exported with a backup code"

# ---- nothing of the secrets was kept ----------------------------------------------------
stored="$(js 'const all = []; for (const s of [localStorage, sessionStorage]) for (let i = 0; i < s.length; i += 1) all.push(s.key(i) + "=" + s.getItem(s.key(i))); done(all.join("\n"));')"
for secret_text in "$key" "${key#0x}" "$secret" $backup_codes; do
  case "$stored" in *"$secret_text"*) fail "the page's storage holds a secret" ;; esac
done
# The app's log is what it wrote to the driver; the WebDriver replies that carried the
# key to this script, and the stand-in's own log, are not the app's.
rm -f "$work/reply.json"
session_to_end="$session"
curl -s -m 10 -X DELETE "$base_url/session/$session_to_end" >/dev/null 2>&1 || true
session=""
app_gone || fail "the app did not exit at the end of the session"
for secret_text in "$key" "${key#0x}" "$secret" $backup_codes; do
  found="$(grep -rlF --exclude=devservice.log -- "$secret_text" "$work" 2>/dev/null || true)"
  [ -z "$found" ] || fail "a secret was written to: $found"
done
grep -q '"level":"' "$work/driver.log" || fail "the driver's log holds no line of the app's log: nothing was searched"
echo "$e2e_name: neither the key, the 2FA key nor a backup code is in any file or log"
echo "$e2e_name: passed"
