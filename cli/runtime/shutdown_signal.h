// Turns SIGTERM and SIGINT into one call of a shutdown callback, so a daemon stops
// cleanly (closing its pid file and connections) instead of dying mid-write.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>

#include "cli/runtime/daemon.h"

namespace tool::runtime {

class ShutdownSignal {
 public:
  // Installs handlers for SIGTERM and SIGINT. `on_shutdown` runs once, on a thread of
  // its own, at the first of them; later ones are swallowed. One may be installed at a
  // time: a second install fails while the first lives.
  static std::expected<ShutdownSignal, RuntimeError> install(std::function<void()> on_shutdown);

  // Restores the handlers that were there before and stops the watching thread, after
  // a running callback has returned (so never destroy it from inside the callback).
  ~ShutdownSignal();
  ShutdownSignal(ShutdownSignal&&) noexcept;
  ShutdownSignal& operator=(ShutdownSignal&&) = delete;

  struct State;

 private:
  explicit ShutdownSignal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Runs `work` with a stop token that the first SIGINT or SIGTERM fires while it runs.
// Where the handlers cannot be installed, `work` still runs, stoppable only by itself.
template <class Work>
auto with_shutdown_stop(Work work) {
  std::stop_source stop;
  auto signals = ShutdownSignal::install([&stop] { stop.request_stop(); });
  return work(stop.get_token());
}

}  // namespace tool::runtime
