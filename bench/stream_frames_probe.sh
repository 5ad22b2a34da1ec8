#!/usr/bin/env bash
# Where the streaming bench's frame time goes: its page with every task timed
# (frontend/bench/probe), streamed one reply per size through both views as the bench
# streams it, then each frame split by what filled it (frontend/bench/probe/split_frames.py).
# PROBE_CSS adds a style to the page, to try what a rule costs; PROBE_LAYOUT=1 lays the
# page out at each React commit and times that. The probe's own timing slows the page a
# little: its figures are for comparing the two views, not for the bench's aim.
# A name in place of CHARS runs that stall case of frontend/bench/probe/stall_cases.ts
# (a reply or record a hostile service can send; "stalls" runs them all) and prints the
# worst gap between painted frames while it arrives and after it ended, and whether the
# reply's end shows; a gap over 2 s fails the run.
# Usage: stream_frames_probe.sh OUTPUT_FOLDER CHARS|CASE...   (needs a display: xvfb-run -a)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
shift
page_dir="$out/page"
source "$root/bench/lib/stream_page.sh"
choose_page_painting stream_frames_probe
(cd "$root/frontend" && npx vite build --config bench/probe/vite.config.ts --outDir "$page_dir" >/dev/null)

open_stream_page stream_frames_probe "$page_dir" "probe.html${PROBE_LAYOUT:+?layout}" 300000

kStallCases="quotes deep-list links-word word-2mb line-50mb lines-120k table paragraphs tools env credit"
stall_failed=""

# Runs stall case `$1` and prints its figures.
run_stall_case() {
  body="$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' 'const done = arguments[arguments.length - 1];
const wait = (n) => window.__stall ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("probe page missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => window.__stall("'"$1"'", '"$css_json"')).then(done, (e) => done({error: String(e)}));')"
  curl -s -m 600 -o "$out/stall-$1.json" -X POST -H 'Content-Type: application/json' --data "$body" "$base_url/session/$session/execute/async" \
    || fail "the stall case $1 did not answer"
  python3 - "$out/stall-$1.json" <<'PY' || stall_failed=1
import json, sys
r = json.load(open(sys.argv[1]))["value"]
if "error" in r: sys.exit(f"stall case: {r['error']}")
extra = " ".join(f"{k}={r[k]}" for k in ("chars", "endShown", "endShownMs", "drawnMs", "cutNote", "rows", "shown", "drawn", "longest") if k in r)
worst = max(r["worstGapDuringMs"], r["worstGapAfterMs"])
print(f"stall {r['name']:11s} worst gap while it arrives {r['worstGapDuringMs']:5d} ms, after it ended {r['worstGapAfterMs']:5d} ms, {r['frames']} frames; {extra} {'met' if worst <= 2000 else 'MISSED (over 2 s)'}")
if worst > 2000 or r.get("endShown") is False or r.get("shown") is False: sys.exit(1)
PY
}

css_json="$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "${PROBE_CSS:-}")"
for chars in "$@"; do
  if [ "$chars" = stalls ]; then
    for name in $kStallCases; do run_stall_case "$name"; done
    continue
  fi
  case "$chars" in *[!0-9]*) run_stall_case "$chars"; continue ;; esac
  body="$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' 'const done = arguments[arguments.length - 1];
const wait = (n) => window.__probe ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("probe page missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => window.__probe('"$chars"', '"$css_json"')).then(done, (e) => done({error: String(e)}));')"
  curl -s -m 600 -o "$out/$chars.json" -X POST -H 'Content-Type: application/json' --data "$body" "$base_url/session/$session/execute/async" \
    || fail "the probe of $chars characters did not answer"
  python3 "$root/frontend/bench/probe/split_frames.py" "$out/$chars.json"
done
[ -z "$stall_failed" ] || fail "a stall case missed its aim"
