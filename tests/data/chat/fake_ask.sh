#!/bin/sh
# A stand-in for the tool's streaming ask. Each run takes the next numbered step from the
# folder "fake-ask" beside it: it records its arguments (N.args, one per line) and its
# standard input (N.stdin), prints N.sse, then N.stderr on standard error, and exits with
# N.exit (0 when absent). With N.wait it first waits until N.release appears; with N.hold
# it becomes a long sleep that only a signal ends. N.started appears once it is running.
dir="$(dirname "$0")/fake-ask"
n=$(( $(cat "$dir/runs" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$dir/runs"
for arg in "$@"; do printf '%s\n' "$arg"; done > "$dir/$n.args"
cat > "$dir/$n.stdin"
if [ -f "$dir/$n.sse" ]; then cat "$dir/$n.sse"; fi
: > "$dir/$n.started"
if [ -f "$dir/$n.wait" ]; then
  while [ ! -f "$dir/$n.release" ]; do sleep 0.02; done
fi
if [ -f "$dir/$n.hold" ]; then exec sleep 30; fi
if [ -f "$dir/$n.stderr" ]; then cat "$dir/$n.stderr" >&2; fi
exit "$(cat "$dir/$n.exit" 2>/dev/null || echo 0)"
