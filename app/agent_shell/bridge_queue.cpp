#include "app/agent_shell/bridge_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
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
namespace {

using Clock = std::chrono::steady_clock;

// Opened once, from any thread; a quitting caller waits for it with a bound. Shared, so a
// late opening after the caller gave up touches nothing gone.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  bool wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return opened_.wait_until(lock, deadline, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;  // guarded by mutex_
};

}  // namespace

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

  Core(commands::AsyncRuntime& on, QueueWaits given, std::function<void()> told)
      : runtime(on), waits(given), announce(std::move(told)) {}

  commands::AsyncRuntime& runtime;
  const QueueWaits waits;
  const std::function<void()> announce;
  // Ends the tool's run under way (its process group is signalled) when quitting has
  // waited for it long enough.
  std::stop_source quitting;

  std::mutex mutex;
  std::condition_variable changed;  // busy or expecting went false
  std::deque<Operation> pending;    // guarded by mutex
  bool busy = false;                // guarded by mutex: an operation holds its turn
  bool closed = false;              // guarded by mutex
  // Guarded by mutex: a start answered before its daemon came up, and the late watch
  // still looks for that daemon. A newer operation clears it: it reads the state itself.
  bool expecting = false;
  std::uint64_t generation = 0;  // guarded by mutex: of the operation that last began

  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }
  bool is_current(std::uint64_t began) {
    std::lock_guard lock(mutex);
    return generation == began;
  }

  void enqueue(Operation operation) {
    std::uint64_t began = 0;
    {
      std::lock_guard lock(mutex);
      if (closed) return;  // dropped: its callers hear so from what it held
      if (busy) {
        pending.push_back(std::move(operation));
        return;
      }
      busy = true;
      began = take_turn();
    }
    begin(std::move(operation), began);
  }

  // With mutex held.
  std::uint64_t take_turn() {
    expecting = false;
    return ++generation;
  }

  void begin(Operation operation, std::uint64_t began) {
    auto turn = std::make_shared<Turn>(shared_from_this(), began);
    try {
      operation(std::move(turn));
    } catch (const std::exception& e) {
      base::log::error(log_targets::kAgentShell, "a bridge operation failed",
                       {{"action", "agent_shell_queue"}, {"outcome", "threw"}, {"error", e.what()}});
    }
  }

  void advance() {
    Operation next;
    std::uint64_t began = 0;
    {
      std::lock_guard lock(mutex);
      if (closed || pending.empty()) {
        busy = false;
        changed.notify_all();
        return;
      }
      next = std::move(pending.front());
      pending.pop_front();
      began = take_turn();
    }
    // Begun as a task of its own: an operation that ends inside another's call never
    // runs the next one on that caller's stack.
    runtime.spawn([self = shared_from_this(), next = std::move(next), began]() mutable {
      self->begin(std::move(next), began);
    });
  }

  // Up to wait.polls looks at the liveness test, a timer's pause apart; `then` hears
  // whether the wanted state came.
  void settle(bool running, SettleWait wait, int poll, std::move_only_function<void(bool)> then) {
    if (settled(running)) return then(true);
    if (poll + 1 >= wait.polls) return then(false);
    runtime.spawn_after(wait.pause, [self = shared_from_this(), running, wait, poll, then = std::move(then)]() mutable {
      self->settle(running, wait, poll + 1, std::move(then));
    });
  }

  // The daemon a start ran the tool for, come up after that start answered. Quitting
  // waits for this watch too, so that it can stop what the watch finds.
  void watch_late(std::uint64_t started_by, int poll) {
    if (!is_current(started_by)) return;
    const bool up = liveness().running;
    if (!up && poll < waits.late.polls) {
      runtime.spawn_after(waits.late.pause,
                          [self = shared_from_this(), started_by, poll] { self->watch_late(started_by, poll + 1); });
      return;
    }
    bool tell = false;
    {
      std::lock_guard lock(mutex);
      if (generation != started_by) return;
      expecting = false;
      tell = up && !closed;
      changed.notify_all();
    }
    if (tell && announce) announce();
  }

  void start(StartRequest request, TurnPtr turn, Done done) {
    // Quitting ends a start that has not run the tool yet; one whose run is under way is
    // waited for (close_and_stop, outwait_and_stop).
    if (is_closed()) return done(std::unexpected(tool::CliError::spawn("the application is quitting")));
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
      auto ran = tool::spawn::run(program, args, {.limits = {.stop = self->quitting.get_token()}});
      if (!ran) return done(std::unexpected(std::move(ran.error())));
      if (!turn) return done({});
      const std::uint64_t started_by = turn->generation;
      self->settle(true, self->waits.settle, 0,
                   [self, started_by, turn = std::move(turn), done = std::move(done)](bool up) mutable {
                     if (!up) {
                       // Set before the turn goes, so that a quit never sees the queue idle
                       // while this daemon may still come.
                       std::lock_guard lock(self->mutex);
                       if (self->generation == started_by) self->expecting = true;
                     }
                     done({});
                     turn.reset();
                     if (!up) self->watch_late(started_by, 0);
                   });
    });
  }

  // `then` hears whether the daemon went within the wait.
  void stop(std::move_only_function<void(bool)> then) {
    signal_stop();
    settle(false, waits.gone, 0, std::move(then));
  }

  // Stops the daemon running now, on the runtime's timers; false when it was not gone
  // by the end of the wait or by `deadline`.
  bool stop_by(Clock::time_point deadline) {
    auto stopped = std::make_shared<Latch>();
    auto gone = std::make_shared<std::atomic<bool>>(false);
    stop([stopped, gone](bool went) {
      gone->store(went);
      stopped->open();
    });
    return stopped->wait_until(deadline) && gone->load();
  }

  // True once nothing is under way or expected; false when `deadline` passed first.
  bool wait_quiet(Clock::time_point deadline, bool with_expected) {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, [&] { return !busy && (!with_expected || !expecting); });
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
    core->stop([turn = std::move(turn), done = std::move(done)](bool) mutable { done({}); });
  });
}

void BridgeQueue::stop_then_start(std::chrono::milliseconds pause,
                                  std::move_only_function<std::optional<StartRequest>()> prepare, Done done) {
  core_->enqueue([core = core_, pause, prepare = std::move(prepare), done = std::move(done)](Core::TurnPtr turn) mutable {
    core->stop([core, pause, prepare = std::move(prepare), turn = std::move(turn), done = std::move(done)](bool) mutable {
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

bool BridgeQueue::close_and_stop(std::chrono::milliseconds limit) {
  std::deque<Core::Operation> dropped;
  {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    dropped.swap(core_->pending);
  }
  dropped.clear();
  return core_->stop_by(Clock::now() + limit);
}

bool BridgeQueue::outwait_and_stop(std::chrono::milliseconds outwait, std::chrono::milliseconds stop_limit,
                                   Clock::time_point by) {
  const auto until = [by](std::chrono::milliseconds own) { return std::min(Clock::now() + own, by); };
  const bool outwaited = core_->wait_quiet(until(outwait), true);
  if (!outwaited) {
    base::log::warn(log_targets::kAgentShell, "a bridge start was still under way at quit; ending its run",
                    {{"action", "agent_shell_queue"}, {"outcome", "ended"}});
    core_->quitting.request_stop();
    (void)core_->wait_quiet(until(stop_limit), false);
  }
  return core_->stop_by(until(stop_limit)) && outwaited;
}

}  // namespace app::agent_shell
