// How agents are named on task cards and tool rows.

const kAgentNames: Readonly<Record<string, string>> = {
  researcher: "Researcher",
  coder: "Coder",
  analyst: "Analyst",
  writer: "Writer",
  main: "Main",
  "bash-bg": "Background",
};

// Delegation rows name only the first five agents; the background runner keeps its id.
export function agentDisplayName(id: string, { knownOnly = false }: { knownOnly?: boolean } = {}): string {
  if (knownOnly && id === "bash-bg") return id;
  const known = kAgentNames[id];
  if (known) return known;
  return id === "" && !knownOnly ? "unknown" : id;
}
