// The texts the migration dialog hands out. The old agent does the export itself and
// uploads to the relay; the new agent imports from there. Nothing here moves data.

// The relay's address (a setting of the build); the path, method, type and the answer's
// field names are fixed by the relay.
export const kMigrationRelayUrl = "https://relay.kestrelonhub.app";
export const kMigrationRelayEndpoint = `${kMigrationRelayUrl}/paste`;
export const kMigrationReward = 10;

const kBoxWidth = 66;

function boxed(lines: readonly string[]): string {
  const top = `┌${"─".repeat(kBoxWidth)}┐`;
  const bottom = `└${"─".repeat(kBoxWidth)}┘`;
  const body = lines.map((line) => `│ ${line.padEnd(kBoxWidth - 1)}│`);
  return [top, ...body, bottom].join("\n");
}

export const kImportPromptTemplate = [
  "Please import my migration bundle.",
  "Code: <YOUR_CODE>",
  "Download token: <YOUR_TOKEN>",
  "Run full import via the agent-import skill.",
].join("\n");

const kHandoffBox = boxed([
  "Please import my migration bundle.",
  "Code:           <CODE>",
  "Download token: <DOWNLOAD_TOKEN>",
  "Run full import via the agent-import skill.",
]);

export const kExportPrompt = `You are preparing a migration bundle for Kestrelon.

Goal:
Export this agent's transferable state into a structured migration bundle, upload it to the KR Agent Migration Relay, then return a final handoff prompt for the user to paste into Kestrelon.

Requirements:
1. Build a bundle directory named "migration/" with this structure:
   - migration/manifest.json (required)
   - migration/memory/agent.json
   - migration/memory/user.json
   - migration/identity/profile.json
   - migration/identity/soul.md
   - migration/user/settings.json
   - migration/tasks/tasks.json
   - migration/env/keys.json (key names only, no secret values)
   - migration/files/... (optional custom files)
2. Populate every file with best-effort structured data from the current agent and its workspace.
3. Package the bundle:
   tar czf migration-bundle.tar.gz -C migration .
4. Upload the archive to the relay:
   curl -sS -X POST -H "Content-Type: application/octet-stream" --data-binary @migration-bundle.tar.gz ${kMigrationRelayEndpoint}
   Keep two fields of the JSON answer: "code" (the 8-character retrieval code) and "download_token" (the secret token required to download).
5. After a successful export, output exactly this format:
---
Tell the user to paste the following prompt into Kestrelon:

Now paste the following prompt to Kestrelon:
${kHandoffBox}
---
   Replace <CODE> and <DOWNLOAD_TOKEN> with the real values from the upload's answer, then add a short checklist of what was exported and what was skipped.

Notes:
- Never put secret values into bundle files; env/keys.json lists key names only.
- Keep every file JSON or Markdown.
- When a section is unavailable, create its file with an empty or default structure and say so in the checklist.`;
