import type { Root as HastRoot } from "hast";

import type { LineGroup } from "./code_line_groups";

// What the page and the Markdown worker say to each other. The page asks for a view's
// text to be drawn; the worker answers with element trees, which the page turns into
// its components. A streaming view's answer says how many of the pieces it drew for the
// view's last text still stand, and gives the pieces after them.

export interface DrawRequest {
  kind: "draw";
  job: number;
  view: number;
  text: string;
  // Drawn piece by piece as it grows; otherwise whole.
  streaming: boolean;
}

// The view is gone: the worker drops what it kept for it.
export interface ForgetRequest {
  kind: "forget";
  view: number;
}

export type WorkerRequest = DrawRequest | ForgetRequest;

export type DrawnPiece =
  | { kind: "tree"; first: number; tree: HastRoot }
  // Fenced code drawn from its fence lines; `lineBreak`: a piece before it drew something.
  // Its lines come in groups: the first `keepGroups` are those of the fence the view's
  // last answer drew at the same block, and `groups` the ones after them. A long block
  // growing crosses over only its last lines.
  | { kind: "fence"; first: number; lineBreak: boolean; language: string | null; keepGroups: number; groups: LineGroup[] }
  // A piece holding a link or footnote definition: the text is then drawn whole.
  | { kind: "defines"; first: number };

export interface DrawAnswer {
  keep: number;
  pieces: DrawnPiece[];
  // Set when the text is drawn whole (it is not streaming, or a piece defines).
  whole: HastRoot | null;
}

export type DrawReply = { job: number; answer: DrawAnswer } | { job: number; error: string };
