#!/usr/bin/env bash
# How long CI takes on a small machine: a fresh clone of HEAD runs .ci/run on two cores
# with an empty compiler cache, as a new CI machine would. Prints the phases as they pass
# and the whole time; the logs are kept in ci-two-cores-CORES/ of the temporary folder.
# Several can run at once on different cores.
# Usage: bench/ci_two_cores.sh [CORES] (default 0,1; e.g. 2,3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cores="${1:-0,1}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/ci-two-cores.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

git clone -q "$root" "$scratch/clone"
export CCACHE_DIR="$scratch/ccache"
log="$scratch/run.log"
started=$(date +%s)
status=0
(cd "$scratch/clone" && taskset -c "$cores" .ci/run) >"$log" 2>&1 || status=$?
elapsed=$(($(date +%s) - started))
kept="${TMPDIR:-/tmp}/ci-two-cores-$cores"
mkdir -p "$kept"
cp "$log" "$scratch"/clone/build/*.log "$kept/" 2>/dev/null || true
grep -E '^== ' "$log" || true
echo "cores $cores: exit $status after $((elapsed / 60)) min $((elapsed % 60)) s"
[ "$status" -eq 0 ] || { tail -40 "$log"; exit "$status"; }
