export interface CommandTable {
  commands: { name: string; kind: string; owner: number; args: { key: string; type: string }[] }[];
}
export function wrapperName(command: string): string;
export function generate(table: CommandTable): string;
export const kCommandsJson: string;
export const kOutput: string;
