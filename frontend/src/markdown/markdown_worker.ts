import type { DrawReply, WorkerRequest } from "./draw_protocol";
import { createDrawService } from "./draw_service";

// The Markdown worker: parsing agent text takes the page's thread no more.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  postMessage(reply: DrawReply): void;
};
const service = createDrawService();
scope.onmessage = (event) => {
  const reply = service.handle(event.data);
  if (reply !== null) scope.postMessage(reply);
};
