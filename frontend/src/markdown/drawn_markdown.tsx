import type { Root as HastRoot } from "hast";
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { Fragment, type ReactNode } from "react";
import { Fragment as JsxFragment, jsx, jsxs } from "react/jsx-runtime";

import { CodeBlock } from "./CodeBlock";
import type { LineGroup } from "./code_line_groups";
import type { DrawAnswer, DrawnPiece } from "./draw_protocol";
import { kComponents } from "./markdown_components";

// The worker's trees made the page's elements, with the app's components for links,
// media, code and tables. A streaming view keeps the elements of its pieces that still
// stand, so a growth hands React only what changed.

export function elementsOf(tree: HastRoot): ReactNode {
  return toJsxRuntime(tree, { Fragment: JsxFragment, components: kComponents, ignoreInvalidStyle: true, jsx, jsxs, passKeys: true, passNode: true });
}

interface PagePiece {
  first: number;
  node: ReactNode;
  // Fenced code: its line groups.
  groups?: readonly LineGroup[];
}

interface Run {
  pieces: readonly PagePiece[];
  node: ReactNode;
}

export interface Drawing {
  pieces: readonly PagePiece[];
  runs: readonly Run[];
  // The text drawn whole, when it is.
  whole: ReactNode | null;
}

export const kEmptyDrawing: Drawing = { pieces: [], runs: [], whole: null };

// `last` holds the pieces of the drawing before, among them the fence a new fence piece
// goes on from.
function pagePiece(piece: DrawnPiece, last: readonly PagePiece[]): PagePiece {
  switch (piece.kind) {
    case "tree":
      return { first: piece.first, node: <Fragment key={piece.first}>{elementsOf(piece.tree)}</Fragment> };
    case "fence": {
      const before = last.find((other) => other.first === piece.first)?.groups ?? [];
      const groups = [...before.slice(0, piece.keepGroups), ...piece.groups];
      return {
        first: piece.first,
        groups,
        node: (
          <Fragment key={piece.first}>
            {piece.lineBreak ? "\n" : null}
            <CodeBlock groups={groups} language={piece.language} />
          </Fragment>
        ),
      };
    }
    case "defines":
      return { first: piece.first, node: null };
  }
}

// Pieces are drawn in runs of a fixed count, each run's element kept while its pieces
// are: a growth then hands React one element per run, not one per piece, however long
// the text has grown. A piece stays in its run for good, so that it is never drawn anew
// under another parent.
const kPiecesPerRun = 32;

function runsOf(pieces: readonly PagePiece[], last: readonly Run[]): Run[] {
  const runs: Run[] = [];
  for (let first = 0; first < pieces.length; first += kPiecesPerRun) {
    const run = pieces.slice(first, first + kPiecesPerRun);
    const previous = last[runs.length];
    const same = previous !== undefined && previous.pieces.length === run.length && previous.pieces.every((piece, index) => piece === run[index]);
    runs.push(same ? previous : { pieces: run, node: <Fragment key={first}>{run.map((piece) => piece.node)}</Fragment> });
  }
  return runs;
}

// The drawing after the worker's answer. An answer for a whole text leaves the pieces of
// a streaming drawing alone: they are what the worker's next streaming answer builds on.
export function applyAnswer(last: Drawing, answer: DrawAnswer, streaming: boolean): Drawing {
  const whole = answer.whole === null ? null : elementsOf(answer.whole);
  if (!streaming) return { ...last, whole };
  const pieces = [...last.pieces.slice(0, answer.keep), ...answer.pieces.map((piece) => pagePiece(piece, last.pieces))];
  return { pieces, runs: runsOf(pieces, last.runs), whole };
}

export function drawnNodes(drawing: Drawing): ReactNode {
  return drawing.whole ?? drawing.runs.map((run) => run.node);
}
