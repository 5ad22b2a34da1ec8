// The agent's slash commands. They are ordinary message text to the application; the
// menu only helps typing them. Labels and descriptions are the agent's own English words.

export interface SlashCommand {
  word: string;
  label: string;
  description: string;
  hint?: string;
  glyph: string;
}

export const kSlashCommands: readonly SlashCommand[] = [
  { word: "guide", label: "Quick Start Guide", description: "Learn what Kestrelon can do for you", glyph: "★" },
  { word: "model", label: "Switch Model", description: "View or switch the AI model for this conversation", hint: "<name>", glyph: "◈" },
  { word: "compact", label: "Compact Context", description: "Compress conversation history to free up context window", glyph: "⇲" },
  { word: "clear", label: "Clear Context", description: "Reset session context and start fresh", glyph: "⌫" },
  { word: "doctor", label: "Doctor Mode", description: "Run diagnostics to troubleshoot agent issues", hint: "[problem]", glyph: "✚" },
  {
    word: "checkup",
    label: "Checkup",
    description: "Configuration hygiene review — unused skills, hidden credit drains, stale commands",
    glyph: "✓",
  },
  { word: "cost", label: "Cost Audit", description: "Credit spend audit — jobs, services & burn rate", glyph: "$" },
  { word: "queue", label: "Queue Message", description: "Append a message to the active run's queue", hint: "<message>", glyph: "≡" },
  { word: "steer", label: "Steer Agent", description: "Preempt the agent's current train of thought", hint: "<message>", glyph: "➤" },
  { word: "goal", label: "Goal Mode", description: "Multi-round goal-driven task with supervisor oversight", hint: "<task description>", glyph: "◎" },
  { word: "memory", label: "Memory", description: "View saved memory, or run /memory review to clean it up", hint: "[review]", glyph: "◷" },
  { word: "smart", label: "Smart", description: "Toggle AI assistance (advisor + delegate): on | off | status", hint: "[on|off]", glyph: "✦" },
  { word: "hooks", label: "Hooks", description: "Inspect and manage shell-script hooks", hint: "[list|doctor|approve|revoke|help]", glyph: "⚓" },
];

// The commands the menu lists for the composer's text (which begins with "/").
export function matchingCommands(input: string): readonly SlashCommand[] {
  const filter = input.startsWith("/") ? input.slice(1) : input;
  if (/\s/.test(filter)) return [];
  const wanted = filter.trim().toLowerCase();
  if (wanted === "") return kSlashCommands;
  return kSlashCommands.filter((command) => command.word.includes(wanted) || command.label.toLowerCase().includes(wanted));
}

// Arrow keys move the selection round the list.
export function moveSelection(index: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return (index + step + count) % count;
}

export const insertedCommand = (word: string): string => `/${word} `;

export const closedMenuText = (input: string): string => (input.startsWith("/") ? input.slice(1) : input);
