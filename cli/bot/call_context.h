// What a caller hands down to a backend call: a stop (the daemon's shutdown signal) and
// a deadline, either of which ends the call and whatever it started.
#pragma once

#include <algorithm>
#include <chrono>
#include <stop_token>

namespace tool::bot {

struct CallContext {
  using Clock = std::chrono::steady_clock;
  std::stop_token stop;
  Clock::time_point deadline = Clock::time_point::max();

  // This context narrowed to at most `limit` from now.
  CallContext within(std::chrono::milliseconds limit) const {
    return CallContext{stop, std::min(deadline, Clock::now() + limit)};
  }
  std::chrono::milliseconds remaining() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
  }
};

}  // namespace tool::bot
