# Drives the page through its own controls: WebDriver clicks and key presses, and waits
# and checks run as scripts in the page. Source it after lib/webdriver.sh; the functions
# act on the open session. Requests are built in the shell: one interpreter start per
# step is slow on a busy machine.

# A shell text as a JSON string (the texts here are plain ASCII).
json_str() {
  local s="$1"
  s="${s//\\/\\\\}"; s="${s//\"/\\\"}"; s="${s//$'\n'/\\n}"; s="${s//$'\t'/\\t}"; s="${s//$'\r'/\\r}"
  printf '"%s"' "$s"
}

# The "value" of the last WebDriver reply, as JSON text.
reply_value() {
  local reply
  reply="$(<"$work/reply.json")"
  reply="${reply#\{\"value\":}"
  printf '%s\n' "${reply%\}}"
}

# Runs `body` (JS; `k` is the bridge, `done` settles) in the page; prints the value as JSON.
js() {
  local script='const done = arguments[arguments.length - 1];
const wait = (n) => window.__kestrelon ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("bridge missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => { const k = window.__kestrelon; '"$1"' }).catch(e => done({error: String(e && e.message || e)}));'
  request POST "/session/$session/execute/async" "{\"script\":$(json_str "$script"),\"args\":[]}" || fail "page script failed: $1"
  reply_value
}

# Waits in the page until the JS expression `$1` is truthy (up to $2 ms, times the
# patience) and prints its value as JSON; fails with `$3` when it never is. The page is
# asked in spells shorter than the session's script time limit.
wait_for() {
  local value left=$(($2 * e2e_patience)) spell
  while :; do
    spell=$((left < 10000 ? left : 10000))
    value="$(js 'const until = Date.now() + '"$spell"';
const look = () => { let v; try { v = ('"$1"'); } catch (e) { v = null; }
  if (v) done(v); else if (Date.now() > until) done(null); else setTimeout(look, 25); };
look();')"
    [ "$value" = "null" ] || break
    left=$((left - spell))
    ((left > 0)) || fail "$3"
  done
  printf '%s\n' "$value"
}

# Checks in the page: the JS expression `$1` gives true, or a text saying what is wrong.
expect() {
  local verdict
  verdict="$(js 'let v; try { v = ('"$1"'); } catch (e) { v = String(e); } done(v);')"
  [ "$verdict" = "true" ] || fail "$2: $verdict"
}

# The WebDriver id of the element a CSS selector (or, with a leading "//", an XPath) finds.
element() {
  local using="css selector" id
  case "$1" in //*) using="xpath" ;; esac
  request POST "/session/$session/element" "{\"using\":\"$using\",\"value\":$(json_str "$1")}" || fail "no element $1"
  id="$(reply_value)"
  id="${id#*\":\"}"
  printf '%s\n' "${id%\"*}"
}

# The page-side finder of a CSS selector (or, with a leading "//", an XPath).
finder() {
  case "$1" in
    //*) printf 'document.evaluate(%s, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue' "$(json_str "$1")" ;;
    *) printf 'document.querySelector(%s)' "$(json_str "$1")" ;;
  esac
}

# A user clicks a control once it is there, enabled and still: a control that is sliding
# in moves between the moment its centre is measured and the moment the click lands. Still
# means no animation or transition that ends (its own or an ancestor's) is under way, and
# its box stayed put over three looks, each after a frame the page painted since the last.
# Looks alone prove nothing: an animation starts only with the first frame painted after
# it was made, and until then its control stands still at its first keyframe; a busy
# machine holds that frame back while the page's timers go on running (the guide's first
# step stood 40 px off, more than half its Begin button, while three looks agreed on it).
# Whatever else on the page is animating does not count. The time limit holds on a loaded
# small machine. An overlay that is still fading out (the sign-in card, a toast) takes the
# click for a moment: such a click is tried again for up to 5 s.
click() {
  local attempt
  wait_for '(() => { const el = '"$(finder "$1")"'; const seen = window.__e2eClickLook;
  const moving = () => document.getAnimations().some((a) => a.playState === "running" && a.effect && a.effect.target
    && a.effect.target.contains(el) && a.effect.getComputedTiming().endTime !== Infinity);
  if (!el || !el.isConnected || el.disabled || el.getClientRects().length === 0 || moving()) { window.__e2eClickLook = null; return false; }
  const r = el.getBoundingClientRect(); const box = [r.x, r.y, r.width, r.height].join(",");
  const same = seen && seen.el === el && seen.box === box;
  if (same && !seen.painted) return false;
  const look = {el, box, looks: same ? seen.looks + 1 : 1, painted: false};
  requestAnimationFrame(() => { look.painted = true; });
  window.__e2eClickLook = look; return look.looks >= 3; })()' 30000 \
    "$1 never stood still, shown and enabled, to be clicked" >/dev/null
  for attempt in $(seq 50); do
    quiet=1 request POST "/session/$session/element/$(element "$1")/click" '{}' && return 0
    grep -q '"element click intercepted"' "$work/reply.json" || break
    sleep 0.1
  done
  cat "$work/reply.json" >&2
  fail "could not click $1"
}

# Types `$2` into the field `$1` as key presses, once the field is there and enabled: a
# field that a click has only just asked for may not be drawn yet.
type_into() {
  wait_for '(() => { const el = '"$(finder "$1")"';
  return el !== null && el.isConnected && !el.disabled && !el.readOnly && el.getClientRects().length > 0; })()' 30000 \
    "$1 never showed, enabled, to be typed into" >/dev/null
  request POST "/session/$session/element/$(element "$1")/value" "{\"text\":$(json_str "$2")}" || fail "could not type into $1"
}

