#!/usr/bin/env bash
# Frame times while a streamed reply of 10k, 50k and 200k characters comes in: the bench
# page of the front end (frontend/bench/stream.html: the real conversation view fed
# through the chat event host) in a WebKitGTK browser driven by WebKitWebDriver. The
# same characters then stream into plain paragraphs on the same page, the floor of what
# painting growing text costs here. A reply shorter than 60 000 characters streams into
# the two in turn often enough to make up that many, their frames pooled. Prints, per
# size, the median and p95 frame time of both views and the ratio of their p95s; the aim
# is a ratio of at most 1.2. The page at
# rest is shown for reference. The page is painted as the app would paint it, and draws
# replies in Markdown workers as the app does: a page that could not start them fails.
# First, without a browser: the Markdown view's work per reveal tick (its worker's and
# the page's) while one code block of 200 000 characters streams in
# (frontend/bench/markdown_ticks.tsx, in node with jsdom), the last tenth of the ticks
# over the first tenth; the aim is at most 1.5.
# Usage: [STREAM_SIZES="50000 ..."] stream_frames_bench.sh [build folder]   (needs a display: xvfb-run -a)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
page_dir="$build/bench/stream-page"
source "$root/bench/lib/stream_page.sh"
choose_page_painting stream_frames_bench

ticks_dir="$build/bench/markdown-ticks"
(cd "$root/frontend" && npx vite build --config bench/vite.config.ts --ssr markdown_ticks.tsx --outDir "$ticks_dir" >/dev/null)
node --expose-gc "$root/frontend/bench/run_markdown_ticks.mjs" "$ticks_dir/markdown_ticks.js" 200000

(cd "$root/frontend" && npx vite build --config bench/vite.config.ts --outDir "$page_dir" >/dev/null)

open_stream_page stream_frames_bench "$page_dir" stream.html 180000

for chars in ${STREAM_SIZES:-10000 50000 200000}; do
  streams=$(( (60000 + chars - 1) / chars ))
  result="$(page_script 'const done = arguments[arguments.length - 1];
const wait = (n) => window.__runStream ? Promise.resolve() : (n <= 0 ? Promise.reject(new Error("bench page missing")) : new Promise(r => setTimeout(r, 50)).then(() => wait(n - 1)));
wait(200).then(() => window.__runStream('"$chars, $streams"')).then(done, (e) => done({error: String(e)}));')"
  python3 -c 'import json,sys
r = json.loads(sys.argv[1])
if "error" in r: sys.exit("stream_frames_bench: " + r["error"])
if r.get("drawsOnPage"): sys.exit("stream_frames_bench: no Markdown worker started on the bench page, so it drew the replies on its own thread as the app does not")
c, p, i = r["conversation"]["frames"], r["plain"]["frames"], r["idle"]
ratio = c["p95"] / p["p95"] if p["p95"] else float("nan")
print("stream %6d chars x%d: conversation view: frames %4d median %6.2f ms p95 %6.2f ms max %7.2f ms | plain paragraphs: frames %4d median %6.2f ms p95 %6.2f ms max %7.2f ms | at rest p95 %5.2f ms | p95 ratio %.2f (aim 1.2x) %s"
      % (r["chars"], r["streams"], c["frames"], c["median"], c["p95"], c["max"], p["frames"], p["median"], p["p95"], p["max"], i["p95"],
         ratio, "met" if ratio <= 1.2 else "missed"))
for view in ("conversation", "plain"):
  if r[view]["shown"] < r["chars"] * 0.75: sys.exit("stream_frames_bench: the %s run drew only %d characters" % (view, r[view]["shown"]))' "$result"
done
