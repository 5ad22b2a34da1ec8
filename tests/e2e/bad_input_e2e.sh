#!/usr/bin/env bash
# Arguments the bridge cannot take, and files that are no files, in the real app window:
# a call whose arguments hold a lone surrogate or are nested past the bridge's bound is
# answered with why (never left waiting), and a thumbnail asked of a FIFO or a device
# answers at once while the rest of the app goes on answering.
# Usage: bad_input_e2e.sh <path to kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: bad_input_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: bad_input_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=bad_input_e2e
source "$(dirname "$0")/lib/webdriver.sh"
trap stop_driver EXIT

mkdir -p "$work/home" "$work/data" "$work/files"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" KRCHATROOM_HOME="$work/home/state"
# Scripts may run long on a busy machine; every one below settles by itself.
open_app_session 120000

# check NAME JSON PYTHON-ASSERTIONS: `r` is the parsed JSON.
check() {
  python3 -c 'import json,sys
r = json.loads(sys.argv[2])
exec(sys.argv[3])' "$1" "$2" "$3" || fail "$1: $2"
}

# ---- refused arguments are answered ---------------------------------------------------
# Each call settles as {ok, v}; one that never settled keeps the script from ending.
refused="$(page 'const settle = (p) => p.then(v => ({ok: true, v}), e => ({ok: false, v: e}));
const nest = (n) => { let v = "leaf"; for (let i = 0; i < n; ++i) v = [v]; return v; };
Promise.all([
  settle(k.invoke("conversation_create", {title: "a\uD800b"})),
  settle(k.invoke("conversation_create", {title: nest(200)})),
  settle(k.invoke("conversation_create", {title: "a\uD83E\uDD8Ab"})),
  settle(k.invoke("conversation_create", {title: nest(120)})),
]).then(done);')"
check refusals "$refused" 'surrogate, deep, pair, shallow = r
assert surrogate == {"ok": False, "v": "Command conversation_create refused: a text holds a lone surrogate (half of a UTF-16 pair), which is not Unicode text"}, surrogate
assert deep == {"ok": False, "v": "Command conversation_create refused: the arguments are nested deeper than 128 levels"}, deep
assert pair["ok"] and pair["v"]["title"] == "a\U0001F98Ab", pair
assert not shallow["ok"] and shallow["v"].startswith("invalid args `title` for command `conversation_create`"), shallow'
echo "$e2e_name: calls the bridge refuses are answered with why"

# ---- a thumbnail of a FIFO or a device, while the app goes on ------------------------
mkfifo "$work/files/pipe.png"
printf '\x89PNG' >"$work/files/picked.png"
thumbs="$(page 'const settle = (p) => p.then(v => ({ok: true, v}), e => ({ok: false, v: e}));
const fifo = settle(k.invoke("image_data_url", {path: '"$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$work/files/pipe.png")"'}));
const zero = settle(k.invoke("image_data_url", {path: "/dev/zero"}));
const settings = settle(k.invoke("settings_get", {}));
const picked = settle(k.invoke("image_data_url", {path: '"$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$work/files/picked.png")"'}));
Promise.all([fifo, zero, settings, picked]).then(done);')"
check thumbnails "$thumbs" 'fifo, zero, settings, picked = r
assert fifo == {"ok": False, "v": {"kind": "parse", "detail": "not a regular file"}}, fifo
assert zero == {"ok": False, "v": {"kind": "parse", "detail": "not a regular file"}}, zero
assert settings["ok"] and "binaries" in settings["v"], settings
assert picked == {"ok": True, "v": "data:image/png;base64,iVBORw=="}, picked'
# Nothing opened the FIFO for writing: had the app opened it to read, it would still wait.
after="$(page 'k.invoke("settings_get", {}).then(v => done({ok: true, v}), e => done({ok: false, v: e}));')"
check responsive "$after" 'assert r["ok"], r'
echo "$e2e_name: a FIFO and /dev/zero are refused at once; settings_get answers beside them"

if ! quiet=1 request DELETE "/session/$session"; then
  grep -q '"no such window"' "$work/reply.json" || fail "could not end the session"
fi
session=""
app_gone || fail "the app still runs after its session ended"
echo "$e2e_name: passed"
