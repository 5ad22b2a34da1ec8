#!/usr/bin/env bash
# Folder sync end to end: the real app under WebKitWebDriver, the real tool as its child
# and the stand-in service. Signed in through the browser road, the page adds a local
# folder through the app's bridge; a file in it reaches the agent's workspace, a file
# the agent puts in the workspace comes back into the folder, and the page hears
# "sync:progress" for the folder.
# Usage: sync_e2e.sh <kestrelon-app> <build folder>   (the folder holds cli/kestrelon and
# devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: sync_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: sync_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=sync_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -n "$session" ]; then
    quiet=1 request POST "/session/$session/execute/sync" \
      '{"script":"return JSON.stringify(window.__sync || null).slice(0, 4000)","args":[]}' \
      && echo "$e2e_name: the page heard: $(field "$work/reply.json" '["value"]')" >&2
  fi
  stop_scratch_user
}
trap cleanup EXIT

start_stand_in
make_scratch_user returning
open_app_session 60000

sign_in_through_browser
echo "$e2e_name: signed in"

# What the workspace holds, as the tool lists it.
workspace_has() {
  local listing
  listing="$(timeout 30 "$managed_tool" ls-remote --json 2>/dev/null)" || return 1
  python3 -c 'import json,sys
sys.exit(0 if any(f["path"] == sys.argv[2] for f in (json.loads(sys.argv[1]) or [])) else 1)' "$listing" "$1"
}

folder="$work/synced"
mkdir -p "$folder/notes"
printf 'written on this machine\n' >"$folder/notes/local.txt"

# ---- the page adds the folder ----------------------------------------------------------
js 'window.__sync = []; k.listen("sync:progress", (e) => window.__sync.push(e.payload)).then(() => done(true));' >/dev/null
view="$(js 'k.invoke("sync_add_folder", {path: '"$(json_str "$folder")"'}).then(done, (e) => done({error: e}));')"
folder_id="$(python3 -c 'import json,sys
v = json.loads(sys.argv[1])
assert v.get("error") is None and "id" in v and v["running"] is False and v["enabled"] is True, v
print(v["id"])' "$view")" || fail "sync_add_folder answered $view"
echo "$e2e_name: the page added the folder ($folder_id)"

# ---- a local file reaches the workspace --------------------------------------------------
await_state 30 "workspace_has notes/local.txt" || fail "the local file never reached the workspace"
wait_for 'window.__sync.some((p) => p.folder_id === "'"$folder_id"'" && p.phase === "idle" && p.pushed >= 1)' 30000 \
  "the page heard no idle sync:progress with the pushed file" >/dev/null
echo "$e2e_name: the local file is in the workspace"

# ---- a workspace file comes back ---------------------------------------------------------
mkdir -p "$work/agent-side"
printf 'written by the agent\n' >"$work/agent-side/report.md"
timeout 60 "$managed_tool" push "$work/agent-side/report.md" --as from-agent/report.md >/dev/null \
  || fail "could not put a file into the workspace"
# Pausing and resuming the folder starts its task again, which pulls at once (rather
# than at its next 30 s tick).
for enabled in false true; do
  answered="$(js 'k.invoke("sync_set_enabled", {id: "'"$folder_id"'", enabled: '"$enabled"'}).then(done, (e) => done({error: e}));')"
  [ "$answered" = "null" ] || fail "sync_set_enabled $enabled answered $answered"
done
await_state 30 '[ -f "$folder/from-agent/report.md" ]' || true
[ "$(cat "$folder/from-agent/report.md" 2>/dev/null)" = "written by the agent" ] || fail "the workspace file never came back"
echo "$e2e_name: the workspace file came back into the folder"

listed="$(js 'k.invoke("sync_list", {}).then(done, (e) => done({error: e}));')"
python3 -c 'import json,sys
folders = json.loads(sys.argv[1])
assert isinstance(folders, list) and len(folders) == 1, folders
f = folders[0]
assert f["id"] == sys.argv[2] and f["running"] is True and f["errored"] == 0, f
assert f["total"] >= 2, f' "$listed" "$folder_id" || fail "sync_list answered $listed"
[ -z "$(find "$folder" -name '.kestrelon-*')" ] || fail "a temporary file was left in the folder"
echo "$e2e_name: passed"
