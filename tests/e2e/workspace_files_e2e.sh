#!/usr/bin/env bash
# Workspace files end to end: the real app under WebKitWebDriver, the real tool as its
# child and the stand-in service. Signed in through the browser road, the page's own
# bridge uploads a local file (a name with a space and a quote, bytes that are not
# text) to the agent's workspace, then asks for it back through the download command:
# the cached copy holds the same bytes, under the file's own name, and the preview's
# data URL decodes to them too. With the stand-in gone, the download still answers
# from the cache.
# Usage: workspace_files_e2e.sh <kestrelon-app> <build folder>   (the folder holds
# cli/kestrelon and devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: workspace_files_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: workspace_files_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=workspace_files_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

trap report_and_stop_scratch_user EXIT

start_stand_in
make_scratch_user returning

open_app_session 60000

sign_in_through_browser
echo "$e2e_name: signed in"

# ---- upload from the page's bridge --------------------------------------------------
mkdir -p "$work/attach"
original="$work/attach/quarterly report \"v2\".bin"
head -c 300000 /dev/urandom >"$original"
size="$(stat -c %s "$original")"
ref="$(js 'k.invoke("chat_upload_file", {path: '"$(json_str "$original")"'}).then(done, (e) => done({error: e}));')"
python3 - "$ref" "$size" <<'CHECK' || fail "the upload answered $ref"
import json, sys
ref, size = json.loads(sys.argv[1]), int(sys.argv[2])
want = {"name": 'quarterly report "v2".bin', "workspace_path": 'web/quarterly report "v2".bin',
        "mime_type": "application/octet-stream", "size": size}
sys.exit(0 if ref == want else 1)
CHECK
workspace_path='web/quarterly report "v2".bin'
echo "$e2e_name: uploaded $size bytes as $workspace_path"

# ---- the same file back through the download command --------------------------------
download='k.invoke("chat_download_workspace_file", {workspacePath: '"$(json_str "$workspace_path")"'}).then(done, (e) => done({error: e}));'
local_json="$(js "$download")"
local_path="$(python3 -c 'import json,sys; v = json.loads(sys.argv[1]); print(v if isinstance(v, str) else "")' "$local_json")"
[ -n "$local_path" ] || fail "the download answered $local_json"
case "$local_path" in "$work/data/com.kestrelonhub.app/cache/files/"*'/quarterly report "v2".bin') ;;
  *) fail "the download is not in the cache under the file's name: $local_path" ;; esac
cmp -s "$original" "$local_path" || fail "the downloaded file differs from the uploaded one"
echo "$e2e_name: the download holds the uploaded bytes, byte for byte"

# The URL is larger than one command-line argument may be: it is read from the reply file.
js 'k.invoke("chat_workspace_file_data_url", {workspacePath: '"$(json_str "$workspace_path")"', bustCache: true}).then(done, (e) => done({error: e}));' >/dev/null
python3 - "$work/reply.json" "$original" <<'CHECK' || fail "the data URL does not decode to the uploaded bytes: $(head -c 300 "$work/reply.json")"
import base64, json, sys
url = json.load(open(sys.argv[1]))["value"]
prefix = "data:application/octet-stream;base64,"
sys.exit(0 if isinstance(url, str) and url.startswith(prefix) and base64.b64decode(url[len(prefix):]) == open(sys.argv[2], "rb").read() else 1)
CHECK
echo "$e2e_name: the preview's data URL decodes to the same bytes"

# ---- offline, the cache answers -------------------------------------------------------
kill "$service_pid" 2>/dev/null || true
wait "$service_pid" 2>/dev/null || true
service_pid=""
[ "$(js "$download")" = "$local_json" ] || fail "with the service gone the download no longer answered from the cache"
cmp -s "$original" "$local_path" || fail "the cached file changed"
echo "$e2e_name: passed"
