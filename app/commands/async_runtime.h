// The application's async runtime: a pool of worker threads for short detached tasks
// (asynchronous commands, start-up jobs), a second pool for work that blocks on the
// outside world (child processes, daemon stops), and a thread of its own for each
// long-lived task (a chat turn), so neither blocking nor long-lived work starves the
// short tasks.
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
  // Runs `task` on a thread of its own, for work that lasts as long as the outside world
  // makes it. Whoever starts such work must be able to stop it: shutdown joins it.
  void spawn_long_lived(std::move_only_function<void()> task);

  // True once no long-lived task runs, false when `limit` passed first.
  bool wait_for_long_lived(std::chrono::milliseconds limit);

  // Starts nothing more and waits for the tasks that are running (long-lived ones
  // included: stop them first); queued ones are dropped (destroyed unrun). Call it
  // before what the tasks use goes away.
  void shutdown();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace app::commands
