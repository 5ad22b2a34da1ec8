// The wait before the next dial: it starts short and doubles after every wait up to a
// cap. It never starts short again while the process lives, not even after a connection
// that lasted for days: a gateway that keeps dropping connections is not dialled faster
// for having once held one.
#pragma once

#include <algorithm>
#include <chrono>

namespace tool::bridge {

struct BackoffSettings {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds cap{30000};
};

class Backoff {
 public:
  explicit Backoff(BackoffSettings settings) : settings_(settings), next_(settings.first) {}

  // The wait after a connection ended; each call doubles the wait the following one gives.
  std::chrono::milliseconds next() {
    const auto wait = next_;
    next_ = std::min(next_ * 2, settings_.cap);
    return wait;
  }

 private:
  BackoffSettings settings_;
  std::chrono::milliseconds next_;
};

}  // namespace tool::bridge
