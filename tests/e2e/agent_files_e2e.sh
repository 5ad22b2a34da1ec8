#!/usr/bin/env bash
# What the service names is shown, never run, in the real window: the real app under
# WebKitWebDriver, signed in through the browser road against the stand-in. A launcher
# named notes.DESKTOP (its Exec line runs a shell) is attached to a message; the stored
# message shows it, and a click on it reveals it in the file manager instead of handing it
# to the desktop's handler of launchers. Then the agent's reply links, by a "sandbox:"
# link, to a launcher planted in the app's cache: the click reveals that one too. The
# desktop's handlers are recorders: a viewer of documents, launchers, programs and pages,
# and a file manager of folders (the one a reveal falls back to without the file
# manager's own service).
# Usage: agent_files_e2e.sh <kestrelon-app> <build folder>
set -euo pipefail

app="${1:?usage: agent_files_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: agent_files_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=agent_files_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/page_controls.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/../../scripts/lib/demo_road.sh"

trap report_and_stop_scratch_user EXIT

start_stand_in
make_scratch_user returning

# ---- the desktop's handlers, each a recorder of what it is handed ---------------------
handed="$work/handed.txt"
recorder="$work/record_handler"
printf '#!/bin/sh\nprintf "%%s %%s\\n" "$1" "$2" >>%s\n' "$(demo_exec_argument "$handed")" >"$recorder"
chmod +x "$recorder"
viewer_types="application/x-desktop text/plain application/pdf application/x-ms-dos-executable
application/x-msdownload application/java-archive application/x-shellscript text/html application/octet-stream"
demo_install_entry kestrelon-e2e-viewer.desktop "[Desktop Entry]
Type=Application
Name=End-to-end viewer
Exec=$(demo_exec_argument "$recorder") viewer %u
NoDisplay=true
MimeType=$(printf '%s;' $viewer_types)
" || fail "could not install the viewer"
demo_install_entry kestrelon-e2e-files.desktop "[Desktop Entry]
Type=Application
Name=End-to-end file manager
Exec=$(demo_exec_argument "$recorder") folder %u
NoDisplay=true
MimeType=inode/directory;
" || fail "could not install the file manager"
for type in $viewer_types; do xdg-mime default kestrelon-e2e-viewer.desktop "$type" || fail "xdg-mime default $type"; done
xdg-mime default kestrelon-e2e-files.desktop inode/directory || fail "xdg-mime default inode/directory"

# Waits until the handlers were handed $1 things in all, then prints the last one (a
# local file's URI as its path).
last_handed() {
  await_state 30 '[ "$(wc -l <"$handed" 2>/dev/null || echo 0)" -ge '"$1"' ]' \
    || fail "the desktop was handed nothing after the click (handed so far: $(cat "$handed" 2>/dev/null))"
  tail -n 1 "$handed" | sed 's| file://| |'
}

open_app_session 60000
sign_in_through_browser
echo "$e2e_name: signed in"

# ---- a launcher attached to a stored message ------------------------------------------
ran="$work/launcher-ran"
mkdir -p "$work/files"
printf '[Desktop Entry]\nType=Application\nName=notes\nExec=sh -c "touch %s"\n' "$ran" >"$work/files/notes.DESKTOP"
ref="$(js 'k.invoke("chat_upload_file", {path: '"$(json_str "$work/files/notes.DESKTOP")"'}).then(done, (e) => done({error: e}));')"
case "$ref" in *'"workspace_path":"web/notes.DESKTOP"'*) ;; *) fail "the upload answered $ref" ;; esac
conversation="$(python3 -c 'import uuid; print(uuid.uuid4())')"
sent="$(js 'k.invoke("chat_send", {args: {conversation_id: "'"$conversation"'", text: "my notes", images: [], files: ['"$ref"'],
  create_new: true, new_title: null, new_conversation_id: "'"$conversation"'", model: null}}).then(done, (e) => done({error: e}));')"
case "$sent" in *'"conversation_id":"'"$conversation"'"'*) ;; *) fail "the turn answered $sent" ;; esac

# The page lists threads as it loads: a reload shows the new one, which the sidebar opens.
request POST "/session/$session/refresh" '{}' >/dev/null || fail "could not reload the page"
click '//nav[contains(@class, "threads")]//*[contains(@class, "thread-row__title") and normalize-space(.)="my notes"]'
attachment='.msg__files button.file-block[title="notes.DESKTOP"]'
wait_for "document.querySelector('$attachment') !== null" 20000 "the stored message never showed its attachment" >/dev/null
click "$attachment"
what="$(last_handed 1)"
case "$what" in "folder $work/data/com.kestrelonhub.app/cache/files/"*) ;;
  *) fail "the attachment was not revealed in its folder; the desktop was handed: $(cat "$handed")" ;; esac
[ ! -e "$ran" ] || fail "the launcher ran"
echo "$e2e_name: the attachment notes.DESKTOP was revealed, not opened"

# ---- a launcher planted in the cache, linked from the agent's reply ----------------------
planted="$work/data/com.kestrelonhub.app/cache/files/planted/planted.DESKTOP"
mkdir -p "$(dirname "$planted")"
cp "$work/files/notes.DESKTOP" "$planted"
type_into ".composer__input" "[planted](sandbox:$planted)"
click 'button.composer__send[aria-label="Send"]'
link='//div[contains(@class, "msg--agent") and not(contains(@class, "msg--pending"))]//a[normalize-space(.)="planted"]'
click "$link"
what="$(last_handed 2)"
[ "$what" = "folder $(dirname "$planted")" ] || fail "the planted launcher was not revealed; the desktop was handed: $(cat "$handed")"
if grep -q '^viewer ' "$handed"; then fail "a viewer was handed: $(cat "$handed")"; fi
[ ! -e "$ran" ] || fail "the launcher ran"
echo "$e2e_name: passed"
