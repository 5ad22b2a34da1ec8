#!/usr/bin/env bash
# Where the streaming bench's frame time goes: its page with every task timed
# (frontend/bench/probe), streamed one reply per size through both views as the bench
# streams it, then each frame split by what filled it (frontend/bench/probe/split_frames.py).
# PROBE_CSS adds a style to the page, to try what a rule costs; PROBE_LAYOUT=1 lays the
# page out at each React commit and times that. The probe's own timing slows the page a
# little: its figures are for comparing the two views, not for the bench's aim.
# Usage: stream_frames_probe.sh OUTPUT_FOLDER CHARS...   (needs a display: xvfb-run -a)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
shift
page_dir="$out/page"
source "$root/bench/lib/stream_page.sh"
choose_page_painting stream_frames_probe
(cd "$root/frontend" && npx vite build --config bench/probe/vite.config.ts --outDir "$page_dir" >/dev/null)

open_stream_page stream_frames_probe "$page_dir" "probe.html${PROBE_LAYOUT:+?layout}" 300000

css_json="$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "${PROBE_CSS:-}")"
for chars in "$@"; do
  body="$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' 'const done = arguments[arguments.length - 1];
const wait = (n) => window.__probe ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("probe page missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => window.__probe('"$chars"', '"$css_json"')).then(done, (e) => done({error: String(e)}));')"
  curl -s -m 600 -o "$out/$chars.json" -X POST -H 'Content-Type: application/json' --data "$body" "$base_url/session/$session/execute/async" \
    || fail "the probe of $chars characters did not answer"
  python3 "$root/frontend/bench/probe/split_frames.py" "$out/$chars.json"
done
