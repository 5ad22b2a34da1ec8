export interface CommandTable {
  commands: { name: string; kind: string; owner: number; args: { key: string; type: string }[] }[];
}
export function wrapperName(command: string): string;
// The command types (command_types.ts, which the client reads) and the wrappers over
// the client (commands.ts), apart so that types flow one way.
export function generate(table: CommandTable): { types: string; wrappers: string };
export const kCommandsJson: string;
export const kTypesOutput: string;
export const kWrappersOutput: string;
