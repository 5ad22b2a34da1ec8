#include "app/commands/async_runtime.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "base/log.h"

namespace app::commands {
namespace {

constexpr std::string_view kLog = "kestrelon_app_lib::runtime";

void run_guarded(std::move_only_function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    base::log::error(kLog, "a background task failed", {{"action", "task"}, {"outcome", "threw"}, {"error", e.what()}});
  } catch (...) {
    base::log::error(kLog, "a background task failed", {{"action", "task"}, {"outcome", "threw"}, {"error", "unknown exception"}});
  }
}

std::size_t task_threads(std::size_t asked) {
  if (asked != 0) return asked;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

struct AsyncRuntime::Pools {
  explicit Pools(Threads threads) : tasks(task_threads(threads.tasks)), blocking(std::max<std::size_t>(1, threads.blocking)) {}

  boost::asio::thread_pool tasks;
  boost::asio::thread_pool blocking;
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

void AsyncRuntime::shutdown() {
  std::call_once(pools_->stopped, [this] {
    pools_->tasks.stop();
    pools_->blocking.stop();
    pools_->tasks.join();
    pools_->blocking.join();
  });
}

}  // namespace app::commands
