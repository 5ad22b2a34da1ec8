import type { AppUpdateCheck } from "../backend/records";

// Where the package manager finds the product's formulae and casks.
export const kTapRepositoryUrl = "https://code.kestrelonhub.com/kestrelon/tap.git";

// The one shell line that upgrades the tool and the application by hand.
export function manualUpgradeCommand(channel: AppUpdateCheck["installChannel"], tapUrl: string = kTapRepositoryUrl): string {
  return [
    `brew tap kestrelon/tap ${tapUrl}`,
    "brew trust kestrelon/tap",
    "brew update",
    "brew upgrade kestrelon",
    channel === "cask" ? "brew upgrade --cask kestrelon-app-release" : "brew upgrade kestrelon-app",
  ].join(" && ");
}

export type NoteLine =
  | { kind: "heading" | "title" | "bullet" | "text"; text: string }
  | { kind: "gap" };

// Release notes drawn line by line: "## " and "# " headings, "- " and "* " bullets, a
// blank line a small gap, anything else plain text. No other Markdown is read.
export function noteLines(notes: string): NoteLine[] {
  return notes.split(/\r?\n/).map((line): NoteLine => {
    if (line.startsWith("## ")) return { kind: "heading", text: line.slice(3) };
    if (line.startsWith("# ")) return { kind: "title", text: line.slice(2) };
    if (line.startsWith("- ") || line.startsWith("* ")) return { kind: "bullet", text: line.slice(2) };
    if (line.trim() === "") return { kind: "gap" };
    return { kind: "text", text: line };
  });
}
