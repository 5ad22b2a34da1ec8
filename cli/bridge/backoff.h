// The wait before the next dial: it starts short, doubles after every wait up to a
// cap, and starts short again after a connection that stayed up for a while, so one
// drop after a long healthy connection is not punished for every earlier one.
#pragma once

#include <chrono>

namespace tool::bridge {

struct BackoffSettings {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds cap{30000};
  std::chrono::milliseconds stable_after{60000};
};

class Backoff {
 public:
  explicit Backoff(BackoffSettings settings) : settings_(settings), next_(settings.first) {}

  // The wait after a connection that lasted `up` (zero for a failed dial); each call
  // doubles the wait the following one gives.
  std::chrono::milliseconds after(std::chrono::milliseconds up) {
    if (up >= settings_.stable_after) next_ = settings_.first;
    const auto wait = next_;
    next_ = std::min(next_ * 2, settings_.cap);
    return wait;
  }

 private:
  BackoffSettings settings_;
  std::chrono::milliseconds next_;
};

}  // namespace tool::bridge
