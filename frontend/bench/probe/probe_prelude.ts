// Loaded before React: times the page's tasks by kind (timers, React's scheduler, the
// Markdown workers' answers, animation frames, event listeners, the rendering step after
// each frame's callbacks) and counts React commits, DOM changes and worker round trips,
// so that a frame's time can be split into what the page's code did and what the engine
// did. With "?layout" in the address each commit also lays the page out at once, timed.

export interface Span { kind: string; start: number; dur: number }

export const probe = {
  on: false,
  tasks: [] as Span[],
  commits: [] as number[],
  mutations: [] as { t: number; nodes: number; added: number }[],
  posts: new Map<number, number>(),
  answers: [] as { t: number; rtt: number; handle: number }[],
  renders: [] as Span[],
  frames: [] as number[],
  log: [] as string[],
  reset() {
    this.tasks = [];
    this.commits = [];
    this.mutations = [];
    this.posts.clear();
    this.answers = [];
    this.renders = [];
    this.frames = [];
  },
};

const now = () => performance.now();
const forceLayout = location.search.includes("layout");

function timed<A extends unknown[]>(kind: string, fn: (...args: A) => unknown) {
  return function (this: unknown, ...args: A) {
    const start = now();
    try {
      return fn.apply(this, args);
    } finally {
      if (probe.on) probe.tasks.push({ kind, start, dur: now() - start });
    }
  };
}

const setter = (proto: object, name: string) => Object.getOwnPropertyDescriptor(proto, name)?.set ?? Object.getOwnPropertyDescriptor(Object.getPrototypeOf(proto), name)?.set;

(window as unknown as Record<string, unknown>).__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
  supportsFiber: true,
  renderers: new Map(),
  inject: () => 1,
  checkDCE() {},
  onScheduleFiberRoot() {},
  onCommitFiberUnmount() {},
  onPostCommitFiberRoot() {},
  onCommitFiberRoot() {
    if (!probe.on) return;
    const start = now();
    probe.commits.push(start);
    if (!forceLayout) return;
    void document.documentElement.offsetHeight;
    probe.tasks.push({ kind: "commitLayout", start, dur: now() - start });
  },
};

const pageSetTimeout = window.setTimeout.bind(window);
window.setTimeout = ((fn: TimerHandler, ms?: number, ...rest: unknown[]) =>
  pageSetTimeout(typeof fn === "function" ? timed("timeout", fn as () => unknown) : fn, ms, ...rest)) as typeof setTimeout;
const pageSetInterval = window.setInterval.bind(window);
window.setInterval = ((fn: TimerHandler, ms?: number, ...rest: unknown[]) =>
  pageSetInterval(typeof fn === "function" ? timed("interval", fn as () => unknown) : fn, ms, ...rest)) as typeof setInterval;

const listeners = new WeakMap<object, EventListener>();
const addListener = EventTarget.prototype.addEventListener;
const removeListener = EventTarget.prototype.removeEventListener;
EventTarget.prototype.addEventListener = function (this: EventTarget, type: string, fn: EventListenerOrEventListenerObject | null, options?: boolean | AddEventListenerOptions) {
  if (typeof fn !== "function") return addListener.call(this, type, fn, options);
  let wrapped = listeners.get(fn);
  if (!wrapped) {
    wrapped = timed(`event:${type}`, fn) as EventListener;
    listeners.set(fn, wrapped);
  }
  return addListener.call(this, type, wrapped, options);
};
EventTarget.prototype.removeEventListener = function (this: EventTarget, type: string, fn: EventListenerOrEventListenerObject | null, options?: boolean | EventListenerOptions) {
  return removeListener.call(this, type, typeof fn === "function" ? (listeners.get(fn) ?? fn) : fn, options);
};

// React's scheduler runs its work from a MessageChannel.
const PageChannel = window.MessageChannel;
const portOnMessage = setter(MessagePort.prototype, "onmessage");
window.MessageChannel = class extends PageChannel {
  constructor() {
    super();
    const port = this.port1;
    let handler: ((event: MessageEvent) => void) | null = null;
    Object.defineProperty(port, "onmessage", {
      get: () => handler,
      set: (fn) => {
        handler = fn;
        portOnMessage?.call(port, fn ? timed("react", fn) : null);
      },
    });
  }
} as typeof MessageChannel;

const PageWorker = window.Worker;
const workerOnMessage = setter(PageWorker.prototype, "onmessage");
window.Worker = class extends PageWorker {
  constructor(url: string | URL, options?: WorkerOptions) {
    super(url, options);
    this.addEventListener("error", (event) => probe.log.push(`worker error: ${(event as ErrorEvent).message}`));
    const worker = this;
    let handler: ((event: MessageEvent) => void) | null = null;
    Object.defineProperty(this, "onmessage", {
      get: () => handler,
      set: (fn) => {
        handler = fn;
        workerOnMessage?.call(worker, fn ? (event: MessageEvent) => {
          const start = now();
          timed("worker", fn)(event);
          const sent = probe.posts.get((event.data as { job: number }).job);
          if (probe.on && sent !== undefined) probe.answers.push({ t: start, rtt: start - sent, handle: now() - start });
        } : null);
      },
    });
    const post = this.postMessage.bind(this);
    this.postMessage = (message: { kind: string; job: number }) => {
      if (probe.on && message.kind === "draw") probe.posts.set(message.job, now());
      post(message);
    };
  }
} as typeof Worker;

new MutationObserver((records) => {
  if (!probe.on) return;
  let nodes = 0;
  let added = 0;
  for (const record of records) {
    nodes += record.addedNodes.length + record.removedNodes.length + (record.type === "characterData" ? 1 : 0);
    record.addedNodes.forEach((node) => {
      added += node.nodeType === Node.ELEMENT_NODE ? (node as Element).getElementsByTagName("*").length + 1 : 1;
    });
  }
  probe.mutations.push({ t: now(), nodes, added });
}).observe(document, { subtree: true, childList: true, characterData: true });

// The rendering step of a frame: from the end of its last animation frame callback until
// a message posted then gets through.
const renderChannel = new PageChannel();
let renderFrom = 0;
let posted = false;
portOnMessage?.call(renderChannel.port1, () => {
  posted = false;
  if (probe.on) probe.renders.push({ kind: "render", start: renderFrom, dur: now() - renderFrom });
});
const pageFrame = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (fn) =>
  pageFrame((time) => {
    timed("raf", fn)(time);
    renderFrom = now();
    if (probe.on && !posted) {
      posted = true;
      renderChannel.port2.postMessage(0);
    }
  });

export function recordFrames(): void {
  const frame = (time: number) => {
    if (!probe.on) return;
    probe.frames.push(time);
    pageFrame(frame);
  };
  pageFrame(frame);
}

// The style a run adds to the page (to try what it costs); each run replaces the last's.
export function setProbeStyle(css: string): void {
  let style = document.getElementById("probe-style");
  if (!style) {
    style = document.createElement("style");
    style.id = "probe-style";
    document.head.append(style);
  }
  style.textContent = css;
}
