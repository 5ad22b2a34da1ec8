// The application's async runtime: a pool of worker threads for detached tasks
// (asynchronous commands, start-up jobs) and a second pool for work that blocks on the
// outside world (child processes, daemon stops), so blocking never starves the tasks.
#pragma once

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

  // Starts nothing more and waits for the tasks that are running; queued ones are
  // dropped (destroyed unrun). Call it before what the tasks use goes away.
  void shutdown();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace app::commands
