import { commands } from "../backend/commands";

// Every login bundle starts with this; the form shows it as the placeholder.
export const kBundlePrefix = "kestrelon_";

// Pairs the command-line tool with a pasted bundle. The bundle travels to the backend
// only, which hands it to the tool on stdin.
export type PairWithBundle = (bundle: string) => Promise<unknown>;

export const pairWithBundle: PairWithBundle = (bundle) => commands.identityPair({ bundle });
