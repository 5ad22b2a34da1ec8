#include "app/agent_shell/bridge_queue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/agent_shell/daemon_files.h"
#include "app/log_targets.h"
#include "app/tool/spawn.h"
#include "base/fiber.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app::agent_shell {

struct BridgeQueue::Core : std::enable_shared_from_this<Core> {
  // One operation's hold on the queue: the next operation begins when the last copy goes,
  // however this one ends (answered, dropped at shutdown, or thrown out of a task).
  struct Turn {
    std::shared_ptr<Core> core;
    std::uint64_t generation;
    ~Turn() {
      if (core) core->advance();
    }
  };
  using TurnPtr = std::shared_ptr<Turn>;
  using Operation = std::move_only_function<void(TurnPtr)>;

  Core(commands::AsyncRuntime& runtime, QueueWaits waits, std::function<void()> announce)
      : runtime(runtime), waits(waits), announce(std::move(announce)) {}

  commands::AsyncRuntime& runtime;
  const QueueWaits waits;
  const std::function<void()> announce;

  std::mutex mutex;
  std::condition_variable idle;
  std::deque<Operation> pending;  // guarded by mutex
  bool busy = false;              // guarded by mutex: an operation holds its turn
  bool closed = false;            // guarded by mutex
  std::atomic<std::uint64_t> generation{0};

  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }

  void enqueue(Operation operation) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;  // dropped: its callers hear so from what it held
      if (busy) {
        pending.push_back(std::move(operation));
        return;
      }
      busy = true;
    }
    begin(std::move(operation));
  }

  void begin(Operation operation) {
    auto turn = std::make_shared<Turn>(shared_from_this(), ++generation);
    try {
      operation(std::move(turn));
    } catch (const std::exception& e) {
      base::log::error(log_targets::kAgentShell, "a bridge operation failed",
                       {{"action", "agent_shell_queue"}, {"outcome", "threw"}, {"error", e.what()}});
    }
  }

  void advance() {
    Operation next;
    {
      std::lock_guard lock(mutex);
      if (closed || pending.empty()) {
        busy = false;
        idle.notify_all();
        return;
      }
      next = std::move(pending.front());
      pending.pop_front();
    }
    // Begun as a task of its own: an operation that ends inside another's call never
    // runs the next one on that caller's stack.
    runtime.spawn([self = shared_from_this(), next = std::move(next)]() mutable { self->begin(std::move(next)); });
  }

  // Up to waits.polls looks at the liveness test, a timer's pause apart; `then` hears
  // whether the wanted state came.
  void settle(bool running, SettleWait wait, int poll, std::move_only_function<void(bool)> then) {
    if (settled(running)) return then(true);
    if (poll + 1 >= wait.polls) return then(false);
    runtime.spawn_after(wait.pause, [self = shared_from_this(), running, wait, poll, then = std::move(then)]() mutable {
      self->settle(running, wait, poll + 1, std::move(then));
    });
  }

  // A daemon that came up after its start answered, while nothing else was asked since.
  void watch_late(std::uint64_t started_by, int poll) {
    if (generation != started_by || is_closed()) return;
    if (liveness().running) {
      if (announce) announce();
      return;
    }
    if (poll >= waits.late.polls) return;
    runtime.spawn_after(waits.late.pause,
                        [self = shared_from_this(), started_by, poll] { self->watch_late(started_by, poll + 1); });
  }

  void start(StartRequest request, TurnPtr turn, Done done) {
    auto planned = plan_start(request.identity, request.options);
    if (!planned) return done(std::unexpected(std::move(planned.error())));
    if (!*planned) return done({});
    const bool foreground = request.options.foreground;
    // A foreground run lasts as long as its daemon: the queue goes on after the settle
    // wait, and the run answers when it ends.
    TurnPtr run_turn = foreground ? nullptr : turn;
    if (foreground) settle(true, waits.settle, 0, [turn = std::move(turn)](bool) {});
    // On a thread of its own: callers that wait for the queue (a sign-out) hold pool
    // threads meanwhile, and the run they wait behind must never need one of them.
    runtime.spawn_long_lived([self = shared_from_this(), program = base::utf8::decode_lossy(request.tool.string()),
                            args = std::move(**planned), turn = std::move(run_turn), done = std::move(done)]() mutable {
      auto ran = tool::spawn::run(program, args);
      if (!ran) return done(std::unexpected(std::move(ran.error())));
      if (!turn) return done({});
      const std::uint64_t started_by = turn->generation;
      self->settle(true, self->waits.settle, 0,
                   [self, started_by, turn = std::move(turn), done = std::move(done)](bool up) mutable {
                     done({});
                     turn.reset();
                     if (!up) self->watch_late(started_by, 0);
                   });
    });
  }

  void stop(std::move_only_function<void()> then) {
    signal_stop();
    settle(false, waits.settle, 0, [then = std::move(then)](bool) mutable { then(); });
  }
};

namespace {

// Wakes the waiting caller once the stop has answered, or was dropped unrun.
struct WakeWhenDone {
  base::fiber::Wake wake;
  ~WakeWhenDone() {
    if (wake) wake();
  }
};

}  // namespace

BridgeQueue::BridgeQueue(commands::AsyncRuntime& runtime, QueueWaits waits, std::function<void()> announce)
    : core_(std::make_shared<Core>(runtime, waits, std::move(announce))) {}

BridgeQueue::~BridgeQueue() = default;

void BridgeQueue::start(StartRequest request, Done done) {
  core_->enqueue([core = core_, request = std::move(request), done = std::move(done)](Core::TurnPtr turn) mutable {
    core->start(std::move(request), std::move(turn), std::move(done));
  });
}

void BridgeQueue::stop(Done done) {
  core_->enqueue([core = core_, done = std::move(done)](Core::TurnPtr turn) mutable {
    core->stop([turn = std::move(turn), done = std::move(done)]() mutable { done({}); });
  });
}

void BridgeQueue::stop_then_start(std::chrono::milliseconds pause,
                                  std::move_only_function<std::optional<StartRequest>()> prepare, Done done) {
  core_->enqueue([core = core_, pause, prepare = std::move(prepare), done = std::move(done)](Core::TurnPtr turn) mutable {
    core->stop([core, pause, prepare = std::move(prepare), turn = std::move(turn), done = std::move(done)]() mutable {
      core->runtime.spawn_after(
          pause, [core, prepare = std::move(prepare), turn = std::move(turn), done = std::move(done)]() mutable {
            auto request = prepare();
            if (!request) return done({});
            core->start(std::move(*request), std::move(turn), std::move(done));
          });
    });
  });
}

void BridgeQueue::stop_and_wait() {
  if (core_->is_closed()) return;
  base::fiber::wait([this](base::fiber::Wake wake) {
    auto woken = std::make_shared<WakeWhenDone>(std::move(wake));
    stop([woken](Outcome) {});
  });
}

void BridgeQueue::close_and_stop(std::chrono::milliseconds limit) {
  std::deque<Core::Operation> dropped;
  {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    dropped.swap(core_->pending);
  }
  dropped.clear();
  {
    std::unique_lock lock(core_->mutex);
    if (!core_->idle.wait_for(lock, limit, [this] { return !core_->busy; })) {
      base::log::warn(log_targets::kAgentShell, "a bridge start or stop was still under way at quit",
                      {{"action", "agent_shell_queue"}, {"outcome", "abandoned"}});
    }
  }
  agent_shell::stop(core_->waits.settle);
}

}  // namespace app::agent_shell
