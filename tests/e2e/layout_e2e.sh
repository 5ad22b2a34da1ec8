#!/usr/bin/env bash
# The screens' layout in the real window, read from the element boxes the web view drew:
# signed in against the stand-in, with a thread whose title is far longer than the
# sidebar, the header's controls cover none of each other and each can be hit where it
# is drawn, at the window's minimum and default sizes; the sidebar cuts the long title
# with an ellipsis and never scrolls sideways; the agent wallet, its QR and key-backup
# dialogs keep their own widths and radius, keep the keyboard focus inside, and the
# wallet dialog's title stays in view while its content scrolls; the pricing dialog's
# controls cover none of each other; in each of these dialogs every control Tab reaches
# shows its focus ring, uncut. Screenshots of each at 1280x800 go to the build
# folder.
# Usage: layout_e2e.sh <kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: layout_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: layout_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=layout_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

trap report_and_stop_scratch_user EXIT

start_stand_in
make_scratch_user returning
open_app_session 30000

# Page helpers, installed after every load: the controls of a part of the page that
# overlap one another or that something else is drawn over.
install_helpers() {
  js 'window.__layout = {
  name(el) { return String(el.getAttribute("aria-label") || el.innerText || el.className || el.tagName).trim().slice(0, 40); },
  controls(root) {
    return [...root.querySelectorAll("button, a[href], input, select, textarea, [role=tab], [role=switch]")]
      .filter((el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden");
  },
  problems(selector) {
    const root = document.querySelector(selector);
    if (!root) return ["nothing matches " + selector];
    const out = [];
    const els = this.controls(root);
    const boxes = els.map((el) => el.getBoundingClientRect());
    for (let i = 0; i < els.length; i++) {
      for (let j = i + 1; j < els.length; j++) {
        if (els[i].contains(els[j]) || els[j].contains(els[i])) continue;
        const a = boxes[i], b = boxes[j];
        const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (w > 0.5 && h > 0.5) out.push(this.name(els[i]) + " overlaps " + this.name(els[j]));
      }
      // A control below the fold of a scrolling dialog is looked at where scrolling brings it.
      els[i].scrollIntoView({ block: "nearest", inline: "nearest" });
      const r = els[i].getBoundingClientRect(), y = r.top + r.height / 2;
      if (r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5 || r.left < -0.5 || r.top < -0.5) {
        out.push(this.name(els[i]) + " lies outside the window");
        continue;
      }
      for (const x of [r.left + 2, r.left + r.width / 2, r.right - 2]) {
        const hit = document.elementFromPoint(x, y);
        if (!hit || !(hit === els[i] || els[i].contains(hit))) {
          out.push(this.name(els[i]) + " is covered at " + Math.round(x) + "," + Math.round(y) + " by " + (hit ? this.name(hit) : "nothing"));
        }
      }
    }
    return out;
  },
  // The focused control lies in `selector` and shows its focus ring, which nothing that
  // clips cuts: sideways anywhere, and on every side where its clipper does not scroll.
  ring(selector) {
    const a = document.activeElement;
    if (!a || a === document.body || !a.closest(selector)) return "focus is on " + (a ? a.outerHTML.slice(0, 80) : "nothing");
    const cs = getComputedStyle(a);
    const width = cs.outlineStyle === "none" ? 0 : parseFloat(cs.outlineWidth);
    if (width < 2 && cs.boxShadow === "none") return this.name(a) + " shows no focus ring";
    const grow = width + Math.max(0, parseFloat(cs.outlineOffset) || 0);
    const r = a.getBoundingClientRect();
    for (let p = a.parentElement; p; p = p.parentElement) {
      const ps = getComputedStyle(p);
      if (ps.overflowX === "visible" && ps.overflowY === "visible") continue;
      const c = p.getBoundingClientRect();
      const left = c.left + p.clientLeft, top = c.top + p.clientTop;
      const right = left + p.clientWidth, bottom = top + p.clientHeight;
      const scrolls = ["auto", "scroll"].includes(ps.overflowY);
      if (r.left - grow < left - 0.5 || r.right + grow > right + 0.5) return this.name(a) + "\u2019s ring is cut at the side by " + this.name(p);
      if (!scrolls && (r.top - grow < top - 0.5 || r.bottom + grow > bottom + 0.5)) return this.name(a) + "\u2019s ring is cut by " + this.name(p);
    }
    return true;
  },
};
done(true);' >/dev/null
}

# The window becomes $1 x $2 (its menu bar takes part of the height from the page).
resize() {
  request POST "/session/$session/window/rect" "{\"width\":$1,\"height\":$2}" >/dev/null || fail "could not resize the window to $1x$2"
  wait_for 'outerWidth === '"$1"' && outerHeight === '"$2"' && innerWidth === '"$1"'' 10000 "the window never became $1x$2" >/dev/null
}

shot() {
  request GET "/session/$session/screenshot" || fail "could not take a screenshot"
  python3 -c 'import base64,json,sys
png = base64.b64decode(json.load(open(sys.argv[1]))["value"])
assert png[:8] == b"\x89PNG\r\n\x1a\n", "screenshot is not a PNG"
open(sys.argv[2], "wb").write(png)' "$work/reply.json" "$build/layout-e2e-$1.png" || fail "screenshot $1 was not a PNG"
}

# A key press through the driver, as the keyboard gives it: Tab, Shift+Tab or Escape.
key() {
  local down up
  case "$1" in
    tab) down='{"type":"keyDown","value":"\uE004"},{"type":"keyUp","value":"\uE004"}' ;;
    shift-tab) down='{"type":"keyDown","value":"\uE008"},{"type":"keyDown","value":"\uE004"},{"type":"keyUp","value":"\uE004"}'; up=',{"type":"keyUp","value":"\uE008"}' ;;
    escape) down='{"type":"keyDown","value":"\uE00C"},{"type":"keyUp","value":"\uE00C"}' ;;
  esac
  request POST "/session/$session/actions" "{\"actions\":[{\"type\":\"key\",\"id\":\"kb\",\"actions\":[$down${up:-}]}]}" >/dev/null || fail "could not press $1"
  request DELETE "/session/$session/actions" >/dev/null || true
}

# Tab goes round the controls of the dialog `$1` (at most `$2` presses, until the focus is
# back where it began), each showing its focus ring as it is reached.
ring_walk() {
  local step back
  js 'window.__ringStart = document.activeElement; done(true);' >/dev/null
  for step in $(seq "$2"); do
    key tab
    expect 'window.__layout.ring('"$(json_str "$1")"')' "$1 after Tab $step"
    back="$(js 'done(document.activeElement === window.__ringStart);')"
    [ "$back" = true ] && return 0
  done
  fail "$1: Tab never came back round in $2 presses"
}

no_problems() {
  local found
  found="$(js 'done(window.__layout.problems('"$(json_str "$1")"'));')"
  [ "$found" = "[]" ] || fail "$2: $found"
}

signed_in='document.querySelector(".account__row[aria-expanded]:not(:disabled)") !== null && document.querySelector(".signin__card") === null'

# ---- sign in, and a thread with a very long title -------------------------------------
sign_in_through_browser
wait_for "$signed_in" 30000 "the main layout never showed a signed-in account row" >/dev/null
long_title="A thread title far longer than any sidebar is wide, about the migration routes of arctic terns and the ships that follow them"
made="$(js 'k.invoke("chat_thread_create", {threadId: crypto.randomUUID(), title: '"$(json_str "$long_title")"'}).then(() => done(true), (e) => done({error: e}));')"
[ "$made" = true ] || fail "could not make the long-titled thread: $made"
request POST "/session/$session/refresh" '{}' >/dev/null || fail "could not reload the page"
wait_for "$signed_in" 30000 "the reloaded page never showed a signed-in account row" >/dev/null
install_helpers

# ---- the header and the sidebar at the minimum and the default sizes ------------------
for size in "800 500" "1280 820" "1280 800"; do
  set -- $size
  resize "$1" "$2"
  wait_for 'document.querySelector(".app__header .credit-badge__amount") !== null && document.querySelector(".app__header .chat__float-btn") !== null
    && document.querySelector(".app__header [data-onboarding=byok-byos]") !== null' \
    30000 "at $1x$2 the header never showed the guide, the balance and the floating-chat button" >/dev/null
  no_problems ".app__header" "header controls at $1x$2"
  expect '(() => {
  const side = document.querySelector(".threads"), list = document.querySelector(".threads__list");
  const title = [...document.querySelectorAll(".thread-row__title")].find((el) => el.textContent.startsWith("A thread title far longer"));
  if (!title) return "the long-titled thread is not listed";
  // Nothing in the sidebar that a user can scroll scrolls sideways.
  for (const el of [side, list, ...list.querySelectorAll("*")]) {
    if (["auto", "scroll"].includes(getComputedStyle(el).overflowX) && el.scrollWidth > el.clientWidth) return el.className + " scrolls sideways: " + el.scrollWidth + " > " + el.clientWidth;
  }
  if (getComputedStyle(title).textOverflow !== "ellipsis" || title.scrollWidth <= title.clientWidth) return "the long title is not cut with an ellipsis";
  const t = title.getBoundingClientRect(), s = side.getBoundingClientRect();
  return t.right <= s.right + 0.5 || "the title reaches past the sidebar: " + t.right + " > " + s.right;
})()' "sidebar at $1x$2"
done
shot header-sidebar
echo "$e2e_name: the header's controls and the long-titled sidebar fit at 800x500, 1280x820 and 1280x800"

# ---- the agent wallet and its dialogs -------------------------------------------------
click ".credit-badge"
click '//section[contains(@class, "credit-overview__wallet")]//button[normalize-space()="View"]'
wait_for 'document.querySelector(".wallet-panel[data-chain=ethereum] .wallet-panel__qr") !== null' 30000 "the wallet dialog never showed the EVM wallet" >/dev/null
box_check='(sel, maxWidth, minHeight) => { const el = document.querySelector(sel); const r = el.getBoundingClientRect(); const radius = getComputedStyle(el).borderTopLeftRadius;
  return (r.width <= maxWidth + 0.5 && r.height >= minHeight - 0.5 && radius === "16px") || sel + " is " + r.width + "x" + r.height + " with radius " + radius; }'
expect '('"$box_check"')(".wallet-dialog", 480, 560)' "wallet dialog box"
inside='(sel) => { const a = document.activeElement; return (a !== null && a !== document.body && a.closest(sel) !== null) || "focus is on " + (a ? a.outerHTML.slice(0, 80) : "nothing"); }'
expect '('"$inside"')(".wallet-dialog")' "focus when the wallet dialog opened"
ring_walk ".wallet-dialog" 30
key shift-tab
expect '('"$inside"')(".wallet-dialog")' "focus after Shift+Tab"
no_problems ".wallet-dialog" "wallet dialog controls"
click ".wallet-panel__chains"
js 'const c = document.querySelector(".wallet-dialog__content"); c.scrollTop = c.scrollHeight; done(true);' >/dev/null
expect '(() => { const d = document.querySelector(".wallet-dialog").getBoundingClientRect();
  const close = document.querySelector(".wallet-dialog > .modal__header .btn"), title = document.querySelector("#wallet-title");
  const c = close.getBoundingClientRect(), t = title.getBoundingClientRect();
  const hit = document.elementFromPoint(c.left + c.width / 2, c.top + c.height / 2);
  return (t.top >= d.top && c.top >= d.top && hit !== null && close.contains(hit)) || "title at " + t.top + ", close at " + c.top + ", dialog at " + d.top; })()' \
  "the wallet dialog's title and close button with the chain list open and scrolled"
shot wallet
click ".wallet-panel__qr"
wait_for 'document.querySelector(".address-qr") !== null' 10000 "the QR dialog never opened" >/dev/null
expect '('"$box_check"')(".address-qr", 420, 0)' "QR dialog box"
expect '('"$inside"')(".address-qr")' "focus when the QR dialog opened"
ring_walk ".address-qr" 10
no_problems ".address-qr" "QR dialog controls"
expect '(() => { const d = document.querySelector(".address-qr").getBoundingClientRect(), t = document.querySelector("#address-qr-title").getBoundingClientRect();
  const c = document.querySelector(".address-qr > .modal__header .btn").getBoundingClientRect();
  const centred = Math.abs((t.left + t.right) / 2 - (d.left + d.right) / 2) <= 2;
  const cornered = d.right - c.right < 40 && c.left >= t.right;
  return (centred && cornered) || "title " + t.left + ".." + t.right + ", close " + c.left + ".." + c.right + ", dialog " + d.left + ".." + d.right; })()' \
  "QR dialog title and close button"
shot wallet-qr
click '.address-qr > .modal__header .btn'
wait_for 'document.querySelector(".address-qr") === null' 5000 "the QR dialog did not close" >/dev/null
expect '(document.activeElement && document.activeElement.classList.contains("wallet-panel__qr")) || "focus went to " + (document.activeElement ? document.activeElement.outerHTML.slice(0, 80) : "nothing")' \
  "focus after the QR dialog closed"
click ".wallet-panel__backup"
wait_for 'document.querySelector(".key-backup") !== null' 10000 "the key-backup dialog never opened" >/dev/null
expect '('"$box_check"')(".key-backup", 420, 0)' "key-backup dialog box"
ring_walk ".key-backup" 10
no_problems ".key-backup" "key-backup dialog controls"
shot wallet-backup
key escape
wait_for 'document.querySelector(".key-backup") === null && document.querySelector(".wallet-dialog") === null' 5000 "Escape left a wallet dialog open" >/dev/null
echo "$e2e_name: the wallet dialogs keep their sizes, their titles and the keyboard focus"

# ---- the pricing dialog ---------------------------------------------------------------
click ".account__row"
click '//div[contains(@class, "account__menu")]//button[normalize-space()="Upgrade plan"]'
wait_for 'document.querySelector(".credit-pricing") !== null && document.querySelector(".credit-pricing button") !== null' 30000 "the pricing dialog never opened" >/dev/null
expect '('"$inside"')(".credit-pricing")' "focus when the pricing dialog opened"
ring_walk ".credit-pricing" 40
no_problems ".credit-pricing" "pricing dialog controls"
shot pricing
echo "$e2e_name: passed; screenshots in $build/layout-e2e-*.png"
