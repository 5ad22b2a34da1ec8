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
browser="${WEBKIT_BROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}"
[ -x "$browser" ] || { echo "stream_frames_probe: $browser not installed" >&2; exit 1; }
# Painted as the bench paints it (see stream_frames_bench.sh).
if [ -z "${WEBKIT_SKIA_ENABLE_CPU_RENDERING+set}" ] && ! compgen -G "/dev/dri/renderD*" >/dev/null; then export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1; fi
(cd "$root/frontend" && npx vite build --config bench/probe/vite.config.ts --outDir "$page_dir" >/dev/null)

app="$browser"
e2e_name=stream_frames_probe
source "$root/tests/e2e/lib/webdriver.sh"
server_pid=""
cleanup() {
  stop_driver
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

port="$(free_port)"
python3 -m http.server --bind 127.0.0.1 --directory "$page_dir" "$port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do curl -s -m 2 -o /dev/null "http://127.0.0.1:$port/probe.html" && break; sleep 0.1; done

start_driver
create_session
request POST "/session/$session/timeouts" '{"script": 300000}' || fail "could not set the script time limit"
query="${PROBE_LAYOUT:+?layout}"
request POST "/session/$session/url" "{\"url\":\"http://127.0.0.1:$port/probe.html$query\"}" || fail "could not open the page"

css_json="$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "${PROBE_CSS:-}")"
for chars in "$@"; do
  body="$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' 'const done = arguments[arguments.length - 1];
const wait = (n) => window.__probe ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("probe page missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => window.__probe('"$chars"', '"$css_json"')).then(done, (e) => done({error: String(e)}));')"
  curl -s -m 600 -o "$out/$chars.json" -X POST -H 'Content-Type: application/json' --data "$body" "$base_url/session/$session/execute/async" \
    || fail "the probe of $chars characters did not answer"
  python3 "$root/frontend/bench/probe/split_frames.py" "$out/$chars.json"
done
