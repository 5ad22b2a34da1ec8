#!/usr/bin/env bash
# A card top-up through the window, end to end: the real app under WebKitWebDriver,
# signed in through the browser road, against the stand-in's credit service. The badge
# in the header opens the balance popup, "Recharge" the top-up dialog; the amount is typed
# and "Pay with Card" starts the checkout, which the app opens with the desktop's URL
# opener (a recorder is this user's browser). Return links any program can open change
# nothing on screen: one whose action only begins with "credit-return", and a success
# return without the token of the checkout the window began, which also leaves that
# checkout pending. The test browser pays on the stand-in's checkout page and the
# credit-return link comes back by a second start of the app. The window celebrates
# (confetti), records the checkout, follows it until the service says it is booked,
# drops it, and the badge shows the new balance. Then the Crypto tab shows the build's
# stand-in deposit values with Copy and a QR code, and the token-holder tiers' staking link
# opens the stand-in's page; a transfer's hash submitted there is booked by the stand-in.
# Usage: topup_e2e.sh <kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: topup_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: topup_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=topup_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/page_controls.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/../../scripts/lib/demo_road.sh"

trap report_and_stop_scratch_user EXIT

start_stand_in
make_scratch_user returning

# The user's browser: a recorder of the pages the app asks the desktop to open.
opened="$work/opened.txt"
recorder="$work/record_url"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>%s\n' "$(demo_exec_argument "$opened")" >"$recorder"
chmod +x "$recorder"
demo_install_entry kestrelon-e2e-recorder.desktop "[Desktop Entry]
Type=Application
Name=End-to-end URL recorder
Exec=$(demo_exec_argument "$recorder") %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;
" http https || fail "could not install the URL recorder as the browser"

open_app_session 60000
sign_in_through_browser

badge='button[data-onboarding="credit-badge"]'
badge_text() { printf 'document.querySelector(%s)?.innerText.replace(/\\s+/g, " ").trim()' "'$badge'"; }
wait_for "$(badge_text) === \"\$5.00 (\$5.00 free credits remaining)\"" 30000 \
  "the badge never showed the free allowance of a new account" >/dev/null
echo "$e2e_name: signed in; the badge shows the free allowance"

# Badge → balance popup → "Recharge" → Card tab.
click "$badge"
click '//div[contains(@class, "credit-overview")]//button[normalize-space(.)="Recharge"]'
wait_for 'document.querySelector(".credit-recharge .credit-amount__field") !== null' 10000 "the top-up dialog never opened" >/dev/null
field_id="$(element '.credit-recharge .credit-amount__field')"
request POST "/session/$session/element/$field_id/clear" '{}' || fail "could not clear the amount"
type_into '.credit-recharge .credit-amount__field' "25"
expect 'document.querySelector(".credit-amount__total")?.innerText.includes("25.00 Credits") || document.querySelector(".credit-amount__total")?.innerText' \
  "what the user will receive"
click '//div[contains(@class, "credit-recharge")]//button[normalize-space(.)="Pay with Card"]'
wait_for 'document.querySelector(".credit-recharge") === null' 15000 "the dialog did not close once the checkout opened" >/dev/null
await_state 10 '[ -s "$opened" ]' || fail "the app opened no checkout page in the browser"
url="$(head -n 1 "$opened")"
case "$url" in "$origin/credit/checkout/cs_dev_"*) ;; *) fail "the app opened '$url', not the stand-in's checkout" ;; esac
session_id="${url##*/}"
expect 'JSON.parse(localStorage.getItem("kestrelon.credit.stripeIntent")).amount === "25"' "the checkout intent"
token="$(js 'done(JSON.parse(localStorage.getItem("kestrelon.credit.stripeIntent")).checkout);')"
token="${token//\"/}"
[[ "$token" =~ ^[0-9a-f]{32}$ ]] || fail "the checkout intent holds no token: $token"
echo "$e2e_name: the window started checkout $session_id"

# The burst is short, so the page counts the confetti canvases it is given from here on,
# and the return events the backend emits.
js 'window.__confetti = 0; new MutationObserver((changes) => { for (const c of changes) for (const n of c.addedNodes)
  if (n.matches && n.matches("canvas.confetti-burst")) window.__confetti += 1; }).observe(document.body, {childList: true});
window.__returns = []; k.listen("credit:result", (e) => window.__returns.push(e.payload)).then(() => done(true));' >/dev/null

# Forged returns while the checkout is pending: no action of the app's, then no token.
for forged in "kestrelon://credit-returnX?status=success&session_id=cs_prefix" \
  "kestrelon://credit-return?status=success&session_id=cs_forged"; do
  "$app" "$forged" >"$work/forged.log" 2>&1 || { cat "$work/forged.log" >&2; fail "the start with $forged failed"; }
done
wait_for 'window.__returns.length >= 1' 15000 "the forged return never reached the page" >/dev/null
expect '(() => { const r = window.__returns; return (r.length === 1 && r[0].status === "success" && r[0].sessionId === "cs_forged"
  && r[0].checkout === null) || JSON.stringify(r); })()' "the returns the page heard"
expect 'window.__confetti === 0 || window.__confetti' "confetti for a forged return"
expect '(JSON.parse(localStorage.getItem("kestrelon.credit.pendingStripeSessions") || "[]")).length === 0' "a forged return recorded"
expect 'JSON.parse(localStorage.getItem("kestrelon.credit.stripeIntent"))?.checkout === "'"$token"'"' "the pending checkout after a forged return"
echo "$e2e_name: forged returns changed nothing on screen and left the checkout pending"

# The browser pays; the return link comes back by a second start of the app.
link="$("$(dirname "$0")/lib/test_browser" --follow "$url")"
[ "$link" = "kestrelon://credit-return?status=success&session_id=$session_id&checkout=$token" ] || fail "the checkout sent the browser to '$link'"
"$app" "$link" >"$work/return.log" 2>&1 || { cat "$work/return.log" >&2; fail "the start with the return link failed"; }

wait_for 'window.__confetti === 1' 15000 "no confetti after the checkout's return" >/dev/null
sessions='JSON.parse(localStorage.getItem("kestrelon.credit.pendingStripeSessions") || "[]")'
recorded="$(wait_for "$sessions.find((e) => e.sessionId === \"$session_id\")" 5000 "the return was not recorded for tracking")"
case "$recorded" in *'"amount":"25"'*) ;; *) fail "the recorded checkout lost its amount: $recorded" ;; esac
expect 'localStorage.getItem("kestrelon.credit.stripeIntent") === null' "the intent is read once"
echo "$e2e_name: confetti; the checkout is tracked"

# The tracking asks the service, sees the booking and drops the element 5 s later.
wait_for "$sessions.length === 0" 40000 "the tracking never saw the checkout booked" >/dev/null
wait_for "$(badge_text) === \"\$30.00\"" 20000 "the badge never showed the new balance" >/dev/null
echo "$e2e_name: the tracking finished; the badge shows \$30.00"

# The Crypto tab carries the build's settings, on this road the stand-in's values
# (devservice/demo_build_settings.cmake): an address for every EVM network and one for
# Solana, each with Copy and a QR code, and the tiers' staking link to the stand-in's page.
demo_setting() {
  sed -n "s/^set(KESTRELON_DEMO_$1 \"\(.*\)\")\$/\1/p" "$(dirname "$0")/../../devservice/demo_build_settings.cmake"
}
evm_address="$(demo_setting EVM_DEPOSIT_ADDRESS)"
solana_address="$(demo_setting SOLANA_DEPOSIT_ADDRESS)"
staking_page="$(demo_setting WOO_STAKING_URL)"
[ -n "$evm_address" ] && [ -n "$solana_address" ] && [ -n "$staking_page" ] || fail "no stand-in values in demo_build_settings.cmake"
click "$badge"
click '//div[contains(@class, "credit-overview")]//button[normalize-space(.)="Recharge"]'
click '//div[contains(@class, "credit-recharge")]//button[@role="tab" and normalize-space(.)="Crypto"]'
# The address is `$1`, and Copy and "Show QR code" beside it are enabled.
address_shown() {
  printf '(() => { const a = document.querySelector(".credit-recharge .credit-address"); const b = a ? a.querySelectorAll("button") : [];
  return a !== null && a.querySelector("code").innerText === %s && b.length === 2 && !b[0].disabled && !b[1].disabled; })()' \
    "$(json_str "$1")"
}
expect "$(address_shown "$evm_address") || document.querySelector('.credit-recharge .credit-address')?.outerHTML" \
  "the Crypto tab's address with Copy and the QR code on Ethereum"
clipboard() { js 'k.invoke("clipboard_read", {}).then(done, (e) => done({error: e}));'; }
click '.credit-recharge .credit-address button:not([aria-label])'
await_state 5 '[ "$(clipboard)" = "$(json_str "$evm_address")" ]' || fail "the clipboard holds $(clipboard) after Copy"
click '.credit-recharge button[aria-label="Show QR code"]'
wait_for "document.querySelector('.credit-qr svg[role=\"img\"]')?.getAttribute('aria-label') === $(json_str "$evm_address")" 5000 \
  "the QR code of the address never showed" >/dev/null
click '.credit-recharge .credit-network__trigger'
click '//ul[contains(@class, "credit-network__menu")]/li[normalize-space(.)="Solana"]'
wait_for "$(address_shown "$solana_address")" 5000 "the Crypto tab's address with Copy and the QR code on Solana" >/dev/null
echo "$e2e_name: the Crypto tab shows the stand-in's addresses with Copy and the QR code"

click '.credit-recharge .credit-bonus__toggle'
stake='//ul[contains(@class, "credit-bonus__tiers")]//a[normalize-space(.)="Stake WOO to unlock bonus"]'
expect "$(finder "$stake")?.getAttribute('href') === $(json_str "$staking_page") || $(finder "$stake")?.outerHTML" "the staking link"
click "$stake"
await_state 10 '[ "$(wc -l <"$opened")" -ge 2 ]' || fail "the staking link opened nothing in the browser"
[ "$(tail -n 1 "$opened")" = "$staking_page" ] || fail "the staking link opened '$(tail -n 1 "$opened")', not $staking_page"
# The build names the demo road's port; this test's stand-in serves the same page on its own.
curl -s -m 5 "$origin/${staking_page#http://*/}" | grep -q "the local stand-in's page of the WOO staking site" ||
  fail "the stand-in serves no staking page at the path of $staking_page"
echo "$e2e_name: the staking link opens the stand-in's page"

# A transfer's hash submitted on the tab: the stand-in's watch of the chains books it as a
# deposit of the default amount (20) at the tracker's first ask, and the badge shows it.
tx_hash="5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW"
type_into '.credit-tab--crypto input.field:not(.credit-amount__field)' "$tx_hash"
click '//div[contains(@class, "credit-tab--crypto")]/button[normalize-space(.)="Submit Recharge"]'
wait_for "['submitted', 'credited'].includes(document.querySelector('.credit-pending__row')?.dataset.status)" 5000 \
  "the submitted transfer never showed among the pending top-ups" >/dev/null
wait_for "$(badge_text) === \"\$50.00\"" 40000 "the badge never showed the booked transfer" >/dev/null
echo "$e2e_name: the stand-in booked the submitted transfer; the badge shows \$50.00"
echo "$e2e_name: passed"
