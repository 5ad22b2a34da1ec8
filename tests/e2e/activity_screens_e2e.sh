#!/usr/bin/env bash
# The dock's folder sync and the Local MCP settings end to end, through the screens: the
# real app under WebKitWebDriver, the real tool as its child and the stand-in service.
# Signed in through the browser road, the script opens the dock's Files tab, presses
# "Choose folder" and answers the native folder dialog from the keyboard; the folder's
# row shows, its live progress draws on it and its counts reach the pushed file. Then it
# opens the settings on "Local MCP", adds a tool server through the form and sees it
# listed with its environment masked, while the backend holds the whole entry.
# Usage: activity_screens_e2e.sh <kestrelon-app> <build folder>   (the folder holds
# cli/kestrelon and devservice/kestrelon-devservice)
set -euo pipefail

app="${1:?usage: activity_screens_e2e.sh <kestrelon-app> <build folder>}"
build="${2:?usage: activity_screens_e2e.sh <kestrelon-app> <build folder>}"
e2e_name=activity_screens_e2e
source "$(dirname "$0")/lib/webdriver.sh"
source "$(dirname "$0")/lib/scratch_user.sh"
source "$(dirname "$0")/lib/page_controls.sh"

cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -n "$session" ]; then
    report_page_text
    quiet=1 request POST "/session/$session/execute/sync" \
      '{"script":"return JSON.stringify(window.__lines || null).slice(0, 2000)","args":[]}' \
      && echo "$e2e_name: progress lines seen: $(field "$work/reply.json" '["value"]')" >&2
  fi
  stop_scratch_user
}
trap cleanup EXIT

start_stand_in
make_scratch_user returning
open_app_session 60000

sign_in_through_browser
wait_for 'document.querySelector(".account__row[aria-expanded]:not(:disabled)") !== null && document.querySelector(".signin__card") === null' \
  30000 "the main layout never showed a signed-in account row" >/dev/null
echo "$e2e_name: signed in"

# ---- the Files tab adds a folder through the native dialog -------------------------------
folder="$work/synced"
mkdir -p "$folder/notes"
printf 'written on this machine\n' >"$folder/notes/local.txt"

click '//div[@role="tablist"]//button[normalize-space()="Agent"]'
click '//div[contains(@class, "threads__actions")]//button[normalize-space()="Files"]'
wait_for '(() => { const s = document.querySelector(".chat__dock .sync"); return s !== null && s.innerText.includes("No folders synced yet."); })()' \
  20000 "the Files tab never showed the empty folder list" >/dev/null

# Every progress line the rows draw, kept from now on: a pass can be over quickly.
js 'window.__lines = [];
new MutationObserver(() => {
  for (const line of document.querySelectorAll(".sync__progress")) {
    if (window.__lines[window.__lines.length - 1] !== line.textContent) window.__lines.push(line.textContent);
  }
}).observe(document.querySelector(".chat__dock"), {subtree: true, childList: true, characterData: true});
done(true);' >/dev/null

click '//section[contains(@class, "sync")]//button[normalize-space()="Choose folder"]'
wait_for '[...document.querySelectorAll(".sync button")].some((b) => b.textContent === "Choosing…" && b.disabled)' 5000 \
  "the add button never showed it waits for the dialog" >/dev/null
"$(dirname "$0")/lib/answer_folder_dialog" "$folder" "$((20 * e2e_patience))" || fail "could not answer the folder dialog"

row='document.querySelector(".sync__row")'
wait_for "$row"' !== null && '"$row"'.querySelector(".sync__path").textContent === '"$(json_str "$folder")" 20000 \
  "the chosen folder never showed as a row" >/dev/null
expect '[...document.querySelectorAll(".sync button")].some((b) => b.textContent === "Choose folder" && !b.disabled)' \
  "the add button did not come back"
echo "$e2e_name: the folder was added from the screen"

wait_for 'window.__lines.includes("Uploading notes/local.txt")' 30000 "the row never drew the upload of notes/local.txt" >/dev/null
wait_for '(() => { const r = '"$row"'; return r && r.querySelector(".sync__progress") === null && r.innerText.includes("1/1 files") && r.innerText.includes("Syncing"); })()' \
  30000 "the row never settled with the pushed file counted" >/dev/null
echo "$e2e_name: the row showed the live progress: $(js 'done(window.__lines);')"

# ---- the Local MCP pane adds a tool server -------------------------------------------------
click ".account__row"
click '//div[contains(@class, "account__menu")]//button[normalize-space()="Settings"]'
click '.settings__nav-item[data-section="mcpServers"]'
wait_for '(() => { const p = document.querySelector(".settings .mcp"); return p !== null && p.innerText.includes("No MCP servers configured."); })()' \
  20000 "the Local MCP pane never showed its empty list" >/dev/null

click '//button[contains(@class, "mcp__open-form")]'
type_into 'input[aria-label="ID"]' "e2e-tools"
type_into 'input[aria-label="Command"]' "npx"
type_into 'input[aria-label="Arguments"]' "-y, e2e-mcp, --port, 3000"
type_into 'input[aria-label="Environment"]' "E2E_TOKEN=tok-secret-42, MODE=fast"
click '//form[contains(@class, "mcp__form")]//button[@type="submit"]'

card='document.querySelector(".mcp__card[data-server-id=\"e2e-tools\"]")'
wait_for "$card"' !== null && document.querySelector(".mcp__form") === null' 20000 "the added server never showed as a card" >/dev/null
expect '(() => { const c = '"$card"'; return c.innerText.includes("-y e2e-mcp --port 3000") && c.innerText.includes("E2E_TOKEN=••••, MODE=••••") || c.innerText; })()' \
  "the card shows the server"
expect '!document.body.innerHTML.includes("tok-secret-42") || "the secret is in the page"' "the environment is masked"
stored="$(js 'k.invoke("mcp_servers_get", {}).then(done, (e) => done({error: e}));')"
python3 -c 'import json,sys
v = json.loads(sys.argv[1])
assert v["servers"] == [{"id": "e2e-tools", "command": "npx", "args": ["-y", "e2e-mcp", "--port", "3000"],
  "env": ["E2E_TOKEN=tok-secret-42", "MODE=fast"], "enabled": True}], v' "$stored" || fail "mcp_servers_get answered $stored"
echo "$e2e_name: the server was added from the Local MCP pane"
echo "$e2e_name: passed"
