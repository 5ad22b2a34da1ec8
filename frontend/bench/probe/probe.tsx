import { probe, recordFrames, setProbeStyle } from "./probe_prelude";
import "../stream";
import "./stalls";

// The streaming bench page with its tasks timed: window.__probe(chars, css) streams one
// reply of that size through both views, with `css` added to the page (to try what a
// style costs), and returns what it recorded beside the bench's own figures.

const page = window as unknown as { __runStream: (chars: number) => Promise<unknown>; __probe?: unknown };

page.__probe = async (chars: number, css = "") => {
  setProbeStyle(css);
  await page.__runStream(Math.min(chars, 4000));
  probe.reset();
  performance.clearMarks();
  probe.on = true;
  recordFrames();
  const result = await page.__runStream(chars);
  probe.on = false;
  const marks = Object.fromEntries(performance.getEntriesByType("mark").map((mark) => [mark.name, mark.startTime]));
  const { tasks, commits, mutations, answers, renders, frames, log } = probe;
  return { result, marks, tasks, commits, mutations, answers, renders, frames, log };
};
