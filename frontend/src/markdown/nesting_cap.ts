import { kByteOrderMark } from "./markdown_parse";
import { holdsAt } from "./text_prefix";

// Block quotes and list items nested beyond a sane depth are drawn as the text they are:
// the parser's work grows much faster than the text with every level, so a reply of a
// few thousand ">" would keep it busy for minutes. The marker that would open the level
// past the limit gets a backslash, which makes it a literal character of the paragraph
// it then begins.
//
// The levels are read the way CommonMark reads a line's containers: each open block
// quote needs its ">" again, each open list item the indent of its content, and a line
// that does neither may go on lazily as paragraph text. Where this reading is rougher
// than the parser's (a lazy line after something other than a paragraph, say), it can
// only count too many levels, and a level is cut only at the limit, so text nested less
// deeply is never touched.

export const kMaxNesting = 32;

interface Container {
  quote: boolean;
  // A list item's content column; a line must be indented that far to stay in it.
  indent: number;
}

interface Fence {
  char: string;
  length: number;
  depth: number;  // the containers it lies in
}

// Where reading stands after a line: what is open, and the text up to there.
interface Resume {
  input: string;  // the text read, up to the start of the line after it
  output: string | null;  // what it became; null while that is the text itself
  containers: Container[];
  fence: Fence | null;
}

// A place in a line: the index into the text and the column (tabs to multiples of 4).
interface At {
  index: number;
  column: number;
}

function columnAfter(char: string, column: number): number {
  return char === "\t" ? column + 4 - (column % 4) : column + 1;
}

// Spaces and tabs from `at`, up to the line's end.
function skipBlanks(text: string, at: At, end: number): At {
  let { index, column } = at;
  while (index < end && (text[index] === " " || text[index] === "\t")) {
    column = columnAfter(text[index] ?? "", column);
    index += 1;
  }
  return { index, column };
}

const kThematicBreak = /^([-*_])[ \t]*(?:\1[ \t]*){2,}$/;
const kOrdered = /^[0-9]{1,9}[.)]/;
const kFence = /^(`{3,}|~{3,})/;

// The marker of a container opening at `index`: its last character and where it ends.
function markerAt(text: string, index: number, end: number): { last: number; next: number; quote: boolean } | null {
  const char = text[index];
  if (char === ">") return { last: index, next: index + 1, quote: true };
  const spaced = (next: number) => next === end || text[next] === " " || text[next] === "\t";
  if ((char === "-" || char === "+" || char === "*") && spaced(index + 1)) return { last: index, next: index + 1, quote: false };
  const ordered = kOrdered.exec(text.slice(index, Math.min(end, index + 10)));
  if (ordered && spaced(index + ordered[0].length)) {
    return { last: index + ordered[0].length - 1, next: index + ordered[0].length, quote: false };
  }
  return null;
}

// A line that goes on with the paragraph before it, whatever containers it leaves out.
function mayBeLazy(rest: string): boolean {
  return rest.trim() !== "" && !/^(?:>|[-+*][ \t]|[0-9]{1,9}[.)][ \t]|#|`{3}|~{3})/.test(rest) && !kThematicBreak.test(rest.trimEnd());
}

class LineReader {
  readonly cuts: number[] = [];  // indexes of markers that get a backslash before them

  constructor(
    private readonly text: string,
    private readonly containers: Container[],
    private fence: Fence | null,
    private readonly max: number,
  ) {}

  get openFence(): Fence | null {
    return this.fence;
  }

  read(start: number, end: number): void {
    const { text, containers } = this;
    let at: At = { index: start === 0 && text.startsWith(kByteOrderMark) ? 1 : start, column: 0 };
    let matched = 0;
    for (; matched < containers.length; matched += 1) {
      const container = containers[matched];
      if (container === undefined) break;
      const blank = skipBlanks(text, at, end);
      if (container.quote) {
        if (blank.column - at.column > 3 || text[blank.index] !== ">") break;
        at = { index: blank.index + 1, column: blank.column + 1 };
        if (text[at.index] === " " || text[at.index] === "\t") at = { index: at.index + 1, column: at.column + 1 };
      } else if (blank.index === end) {
        at = blank;  // a blank line goes on with the item
      } else if (blank.column >= container.indent) {
        at = this.indentTo(at, container.indent, end);
      } else {
        break;
      }
    }
    const rest = text.slice(at.index, end);
    if (this.fence !== null) {
      if (matched >= this.fence.depth) {
        const closing = kFence.exec(rest.trimStart());
        if (closing?.[1]?.[0] === this.fence.char && closing[1].length >= this.fence.length && rest.trim() === closing[1]) this.fence = null;
        return;
      }
      this.fence = null;
    }
    if (matched < containers.length) {
      if (mayBeLazy(rest) && !this.opensFence(rest)) return;
      containers.length = matched;
    }
    this.open(at, end);
  }

  private opensFence(rest: string): boolean {
    return kFence.test(rest.replace(/^ {0,3}/, ""));
  }

  // Moves along the line's leading blanks to `column`, or as far as they go.
  private indentTo(at: At, column: number, end: number): At {
    let here = at;
    while (here.index < end && here.column < column && (this.text[here.index] === " " || this.text[here.index] === "\t")) {
      here = { index: here.index + 1, column: columnAfter(this.text[here.index] ?? "", here.column) };
    }
    return here;
  }

  // Opens the containers whose markers start the rest of the line, up to the limit.
  private open(from: At, end: number): void {
    const { text, containers } = this;
    let at = from;
    for (;;) {
      const blank = skipBlanks(text, at, end);
      if (blank.column - at.column > 3 || blank.index === end) return;
      const rest = text.slice(blank.index, end);
      if (kThematicBreak.test(rest.trimEnd())) return;
      const fence = kFence.exec(rest);
      if (fence?.[1] !== undefined) {
        if (!(fence[1][0] === "`" && rest.slice(fence[1].length).includes("`"))) {
          this.fence = { char: fence[1][0] ?? "`", length: fence[1].length, depth: containers.length };
        }
        return;
      }
      const marker = markerAt(text, blank.index, end);
      if (marker === null) return;
      if (containers.length >= this.max) {
        this.cuts.push(marker.last);
        return;
      }
      const markerEnd = { index: marker.next, column: blank.column + (marker.next - blank.index) };
      if (marker.quote) {
        containers.push({ quote: true, indent: 0 });
        at = text[markerEnd.index] === " " || text[markerEnd.index] === "\t" ? { index: markerEnd.index + 1, column: markerEnd.column + 1 } : markerEnd;
        continue;
      }
      const content = skipBlanks(text, markerEnd, end);
      const spaces = content.column - markerEnd.column;
      // Five or more blanks after the marker begin indented code one column after it.
      const indent = content.index === end || spaces > 4 ? markerEnd.column + 1 : content.column;
      containers.push({ quote: false, indent });
      at = spaces > 4 ? { index: markerEnd.index + 1, column: markerEnd.column + 1 } : content;
    }
  }
}

const kLineEnd = /\r\n|\r|\n/g;

const copied = (containers: readonly Container[]): Container[] => containers.map((container) => ({ ...container }));

// The text from `start` to `end` with a backslash put before each cut.
function withCuts(text: string, start: number, end: number, cuts: readonly number[]): string {
  let out = "";
  let from = start;
  for (const cut of cuts) {
    out += text.slice(from, cut) + "\\";
    from = cut;
  }
  return out + text.slice(from, end);
}

// Reads `text` on from where `resume` stopped, line by line. What is kept is the state
// before the last line: that line may still grow (a lone carriage return at the end may
// yet become one line ending with the line feed after it). While nothing is cut the
// text itself is the answer: no copy of a long reply is made as it grows.
function readFrom(text: string, resume: Resume, max: number): { output: string; resume: Resume } {
  const containers = copied(resume.containers);
  let fence = resume.fence;
  let pieces: string[] | null = resume.output === null ? null : [resume.output];
  let lineStart = resume.input.length;
  const add = (start: number, end: number, cuts: readonly number[]) => {
    if (pieces === null && cuts.length === 0) return;
    pieces ??= [text.slice(0, start)];
    pieces.push(withCuts(text, start, end, cuts));
  };
  for (;;) {
    kLineEnd.lastIndex = lineStart;
    const ending = kLineEnd.exec(text);
    if (!ending || (ending[0] === "\r" && ending.index + 1 === text.length)) break;
    const next = ending.index + ending[0].length;
    const reader = new LineReader(text, containers, fence, max);
    reader.read(lineStart, ending.index);
    fence = reader.openFence;
    add(lineStart, next, reader.cuts);
    lineStart = next;
  }
  const read: string | null = pieces === null ? null : (pieces as string[]).join("");
  const kept: Resume = { input: text.slice(0, lineStart), output: read, containers, fence };
  let lastCuts: readonly number[] = [];
  if (lineStart < text.length) {
    const reader = new LineReader(text, copied(containers), fence, max);
    reader.read(lineStart, text.length);
    lastCuts = reader.cuts;
  }
  if (read === null && lastCuts.length === 0) return { output: text, resume: kept };
  return { output: (read ?? text.slice(0, lineStart)) + withCuts(text, lineStart, text.length, lastCuts), resume: kept };
}

const kStart: Resume = { input: "", output: null, containers: [], fence: null };

// `text` with its nesting beyond `max` levels made literal. As a streamed text grows,
// only its lines from the last one read before on are read again.
export class NestingCap {
  private resume: Resume = kStart;

  constructor(private readonly max: number = kMaxNesting) {}

  cap(text: string): string {
    if (!holdsAt(text, this.resume.input)) this.resume = kStart;
    const { output, resume } = readFrom(text, this.resume, this.max);
    this.resume = resume;
    return output;
  }
}

export function capNesting(text: string, max: number = kMaxNesting): string {
  return new NestingCap(max).cap(text);
}
