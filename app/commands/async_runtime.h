// The application's async runtime: a pool of worker threads for short detached tasks
// (asynchronous commands, start-up jobs), a second pool for work that blocks on the
// outside world (child processes, daemon stops), a thread of its own for each
// long-lived task (a chat turn), and one I/O thread for the calls to the service, each
// on a fiber that waits for its replies without holding a thread, so that neither
// blocking, long-lived nor network work starves the short tasks.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace app::commands {

class AsyncRuntime {
 public:
  struct Threads {
    std::size_t tasks = 0;     // 0: one per processor, at least two
    std::size_t blocking = 8;
  };

  AsyncRuntime();
  explicit AsyncRuntime(Threads threads);
  ~AsyncRuntime();  // shuts down
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Runs `task` detached on a worker. A task that throws is logged; it never takes a
  // worker down. After shutdown, tasks are dropped unrun.
  void spawn(std::move_only_function<void()> task);
  void spawn_blocking(std::move_only_function<void()> task);
  // Runs `task` once `delay` has passed, as spawn (`blocking`: spawn_blocking) would. No
  // thread is held while it waits, and shutdown drops it unrun.
  void spawn_after(std::chrono::milliseconds delay, std::move_only_function<void()> task, bool blocking = false);
  // Runs `task` on a thread of its own, for work that lasts as long as the outside world
  // makes it. Whoever starts such work must be able to stop it: shutdown joins it.
  void spawn_long_lived(std::move_only_function<void()> task);

  // Runs `task` on a fiber of the service exchange's I/O thread: its service calls
  // (identity/json_exchange.h) wait there without holding a thread, so a silent service
  // delays nothing else. The task must not block otherwise (see base/fiber.h).
  void spawn_service(std::move_only_function<void()> task);

  // Ends every service call in flight at once and refuses later ones: quitting never
  // waits out a service's time limit. The tasks waiting on them go on to their answers.
  void cancel_service_calls();

  // True once no long-lived task runs, false when `limit` passed first.
  bool wait_for_long_lived(std::chrono::milliseconds limit);

  // Starts nothing more and waits for the tasks that are running (long-lived ones
  // included: stop them first); queued ones are dropped (destroyed unrun). Service calls
  // are cancelled first and their tasks get a bounded time to answer. Call it before what
  // the tasks use goes away.
  void shutdown();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace app::commands
