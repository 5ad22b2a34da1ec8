import type { DrawReply, WorkerRequest } from "./draw_protocol";
import { replyTree } from "./markdown_tree";
import { StreamDrawing } from "./stream_pieces";

// The Markdown worker's work: each request drawn, each streaming view's drawing kept for
// its next growth. Failures are answered, never thrown: a text the parser cannot cope
// with (a tree too deep to walk, say) is drawn as plain text by the page.
export function createDrawService() {
  const streams = new Map<number, StreamDrawing>();
  return {
    handle(request: WorkerRequest): DrawReply | null {
      if (request.kind === "forget") {
        streams.delete(request.view);
        return null;
      }
      try {
        if (!request.streaming) return { job: request.job, answer: { keep: 0, pieces: [], whole: replyTree(request.text) } };
        let stream = streams.get(request.view);
        if (stream === undefined) {
          stream = new StreamDrawing();
          streams.set(request.view, stream);
        }
        return { job: request.job, answer: stream.draw(request.text) };
      } catch (error) {
        streams.delete(request.view);
        return { job: request.job, error: String(error) };
      }
    },
  };
}

export type DrawService = ReturnType<typeof createDrawService>;
