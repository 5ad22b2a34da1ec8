#include "app/commands/async_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app/log_targets.h"
#include "base/fiber.h"
#include "base/http_async.h"
#include "base/log.h"

namespace app::commands {
namespace {

void run_guarded(std::move_only_function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    base::log::error(log_targets::kRuntime, "a background task failed", {{"action", "task"}, {"outcome", "threw"}, {"error", e.what()}});
  } catch (...) {
    base::log::error(log_targets::kRuntime, "a background task failed", {{"action", "task"}, {"outcome", "threw"}, {"error", "unknown exception"}});
  }
}

std::size_t task_threads(std::size_t asked) {
  if (asked != 0) return asked;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

void join_all(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) thread.join();
  threads.clear();
}

// One thread per task. A thread that ends hands its own handle over to be joined by the
// next start or by the stop, so none is ever detached and none is joined while running.
class LongLivedThreads {
 public:
  void start(std::move_only_function<void()> task) {
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;  // the task goes unrun
      ended.swap(ended_);
      const std::uint64_t id = next_id_++;
      try {
        // Holding the lock until the handle is filed keeps the new thread from ending first.
        running_.emplace(id, std::thread([this, id, task = std::move(task)]() mutable {
                           run_guarded(task);
                           task = nullptr;  // what it held (a pending answer) goes before the end is told
                           std::lock_guard ending(mutex_);
                           auto self = running_.extract(id);
                           ended_.push_back(std::move(self.mapped()));
                           idle_.notify_all();
                         }));
      } catch (const std::system_error& e) {
        base::log::error(log_targets::kRuntime, "no thread for a long-lived task", {{"action", "task"}, {"outcome", "no_thread"}, {"error", e.what()}});
      }
    }
    join_all(ended);
  }

  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return running_.empty(); });
  }

  void stop_and_join() {
    std::vector<std::thread> ended;
    {
      std::unique_lock lock(mutex_);
      stopped_ = true;
      idle_.wait(lock, [this] { return running_.empty(); });
      ended.swap(ended_);
    }
    join_all(ended);
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::uint64_t, std::thread> running_;  // guarded by mutex_
  std::vector<std::thread> ended_;                // guarded by mutex_: ended, not yet joined
  std::uint64_t next_id_ = 0;                     // guarded by mutex_
  bool stopped_ = false;                          // guarded by mutex_
};

// The service calls' fibers on the exchange's I/O thread. Their wakes may come after the
// exchange is gone (a fiber waiting on something else at shutdown): the gate drops them.
class ServiceLane {
 public:
  ServiceLane() : client_(std::make_unique<base::http::AsyncClient>()), gate_(std::make_shared<Gate>()) {
    gate_->client = client_.get();
  }

  void spawn(std::move_only_function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;  // the task goes unrun
      ++running_;
    }
    auto running = std::make_shared<Running>(this);
    base::fiber::spawn(executor(), [running = std::move(running), task = std::move(task)]() mutable {
      run_guarded(task);
      task = nullptr;  // what it held (a pending answer) goes before the end is told
      running.reset();
    });
  }

  void cancel() { client_->close(); }

  void ended() {
    std::lock_guard lock(mutex_);
    --running_;
    idle_.notify_all();
  }

  // Cancels, gives the fibers `limit` to reach their answers, then ends the I/O thread.
  void stop(std::chrono::milliseconds limit) {
    {
      std::unique_lock lock(mutex_);
      stopped_ = true;
    }
    cancel();
    {
      std::unique_lock lock(mutex_);
      if (!idle_.wait_for(lock, limit, [this] { return running_ == 0; })) {
        base::log::warn(log_targets::kRuntime, "service calls still running at shutdown",
                        {{"action", "shutdown"}, {"outcome", "abandoned"}, {"running", running_}});
      }
    }
    {
      std::lock_guard lock(gate_->mutex);
      gate_->client = nullptr;
    }
    client_.reset();
  }

 private:
  // Counts a task out when it ends, or when it is dropped unrun (no stack for a fiber).
  struct Running {
    ServiceLane* lane;
    ~Running() { lane->ended(); }
  };

  struct Gate {
    std::mutex mutex;
    base::http::AsyncClient* client = nullptr;  // guarded by mutex
  };

  base::fiber::Executor executor() const {
    return [gate = gate_](std::move_only_function<void()> work) {
      std::lock_guard lock(gate->mutex);
      if (gate->client != nullptr) gate->client->post(std::move(work));
    };
  }

  std::unique_ptr<base::http::AsyncClient> client_;
  std::shared_ptr<Gate> gate_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;  // guarded by mutex_
  bool stopped_ = false;     // guarded by mutex_
};

// How long the service calls get to answer once cancelled at shutdown.
constexpr std::chrono::seconds kServiceWindDown{1};

}  // namespace

struct AsyncRuntime::Pools {
  explicit Pools(Threads threads) : tasks(task_threads(threads.tasks)), blocking(std::max<std::size_t>(1, threads.blocking)) {}

  boost::asio::thread_pool tasks;
  boost::asio::thread_pool blocking;
  LongLivedThreads long_lived;
  ServiceLane service;
  std::once_flag stopped;
};

AsyncRuntime::AsyncRuntime() : AsyncRuntime(Threads{}) {}

AsyncRuntime::AsyncRuntime(Threads threads) : pools_(std::make_unique<Pools>(threads)) {}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

void AsyncRuntime::spawn(std::move_only_function<void()> task) {
  boost::asio::post(pools_->tasks, [task = std::move(task)]() mutable { run_guarded(task); });
}

void AsyncRuntime::spawn_blocking(std::move_only_function<void()> task) {
  boost::asio::post(pools_->blocking, [task = std::move(task)]() mutable { run_guarded(task); });
}

void AsyncRuntime::spawn_after(std::chrono::milliseconds delay, std::move_only_function<void()> task, bool blocking) {
  // The wait holds the timer; a pool stopped before it ends destroys the wait, and with
  // it the timer and the task.
  auto timer = std::make_shared<boost::asio::steady_timer>(pools_->tasks, delay);
  timer->async_wait([this, timer, blocking, task = std::move(task)](const boost::system::error_code& error) mutable {
    if (error) return;
    if (blocking) {
      spawn_blocking(std::move(task));
    } else {
      run_guarded(task);
    }
  });
}

void AsyncRuntime::spawn_long_lived(std::move_only_function<void()> task) { pools_->long_lived.start(std::move(task)); }

void AsyncRuntime::spawn_service(std::move_only_function<void()> task) { pools_->service.spawn(std::move(task)); }

void AsyncRuntime::cancel_service_calls() { pools_->service.cancel(); }

bool AsyncRuntime::wait_for_long_lived(std::chrono::milliseconds limit) { return pools_->long_lived.wait_idle(limit); }

void AsyncRuntime::shutdown() {
  std::call_once(pools_->stopped, [this] {
    // First: their tasks may still hand work to the pools on their way to an answer.
    pools_->service.stop(kServiceWindDown);
    pools_->tasks.stop();
    pools_->blocking.stop();
    pools_->tasks.join();
    pools_->blocking.join();
    pools_->long_lived.stop_and_join();
  });
}

}  // namespace app::commands
