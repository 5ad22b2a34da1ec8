#!/usr/bin/env bash
# The folder sync under churn (bench/sync_churn/main.cpp): builds the churn and the tool,
# then edits both sides of one synced folder for a while (default 600 s), kills the
# syncing process once mid-push, lets the sync settle and checks that nothing was lost
# or invented. Prints the figures; exits 1 when a check failed (the scratch folder, with
# the syncer's logs, is then kept and named).
# Usage: sync_churn.sh [--seconds N] [--seed N] [--pull-every-ms N] [--keep]
#   KESTRELON_BUILD_DIR: the build folder (default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTRELON_BUILD_DIR:-$root/build}"
"$root/scripts/build" sync_churn kestrelon >/dev/null
exec "$build/bench/sync_churn" "$@"
