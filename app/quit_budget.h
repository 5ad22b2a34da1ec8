// The one deadline that the waits of a quit share: each wait takes what is left of it,
// never more than its own limit, so the quit's waits cannot add up past the deadline
// however many of them run long.
#pragma once

#include <algorithm>
#include <chrono>

namespace app {

class QuitBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit QuitBudget(std::chrono::milliseconds total) : by_(Clock::now() + total) {}

  Clock::time_point by() const { return by_; }
  std::chrono::milliseconds left() const {
    return std::max(std::chrono::milliseconds::zero(),
                    std::chrono::ceil<std::chrono::milliseconds>(by_ - Clock::now()));
  }
  // What a wait whose own limit is `own` may take now.
  std::chrono::milliseconds take(std::chrono::milliseconds own) const { return std::min(own, left()); }

 private:
  Clock::time_point by_;
};

}  // namespace app
