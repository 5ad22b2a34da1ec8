#include "cli/identity/expiry_text.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/time.h"

namespace tool::identity {

namespace {

using std::chrono::milliseconds;
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::string human_duration(milliseconds span) {
  if (span.count() < 0) return human_duration(milliseconds(-span.count())) + " ago";
  const std::int64_t minutes = span.count() / (60 * kMsPerSecond);
  if (minutes < 60) return fmt::format("{}m", minutes);
  const std::int64_t hours = minutes / 60;
  if (hours < 24) return fmt::format("{}h", hours);
  return fmt::format("{}d", hours / 24);
}

milliseconds time_until(std::int64_t expires_at, std::int64_t now_ms) {
  // Clamped to about 146 million years either way, so the sum below cannot overflow.
  constexpr std::int64_t kLimit = kMaxMs / kMsPerSecond / 2;
  const std::int64_t expiry = std::clamp(expires_at, -kLimit, kLimit);
  return milliseconds((expiry - now_ms / kMsPerSecond) * kMsPerSecond - now_ms % kMsPerSecond);
}

std::string expiry_moment(std::int64_t expires_at) {
  using Clock = std::chrono::system_clock;
  constexpr auto kMin = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::min().time_since_epoch());
  constexpr auto kMax = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max().time_since_epoch());
  if (expires_at <= kMin.count() || expires_at >= kMax.count()) return fmt::format("{} (Unix seconds)", expires_at);
  return base::time::format_local(Clock::time_point(std::chrono::seconds(expires_at)));
}

}  // namespace tool::identity
