/*
 * Builds the time limits for one ask from its output mode, reading both environment overrides at
 * each call. The parser reports nothing about a bad value; it quietly uses the default.
 */
#include "cli/ask/ask_limits.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tool::ask {

std::chrono::seconds env_duration(std::string_view name, std::chrono::seconds fallback) {
  const char* raw = std::getenv(std::string(name).c_str());
  if (raw == nullptr) return fallback;
  std::string_view text(raw);
  if (text.starts_with('+')) text.remove_prefix(1);  // from_chars takes '-' only
  if (text.empty() || text.starts_with('+')) return fallback;
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Comparing `end` with the end of the text refuses trailing characters, so "90s" gives the
  // fallback, not 90. A number too big for 64 bits sets `error` and does the same.
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0) return fallback;
  // Beyond a century is no limit anyone means; keep the arithmetic of deadlines in range.
  constexpr std::int64_t kMaxSeconds = std::int64_t{100} * 365 * 24 * 3600;
  return std::chrono::seconds(std::min(seconds, kMaxSeconds));
}

AskLimits ask_limits(OutputMode mode) {
  const bool buffered = mode == OutputMode::buffered;
  // The streamed 7230 s leaves 30 s beyond the default ceiling of 7200 s.
  return AskLimits{.whole_ask = buffered ? 130s : 7230s,
                   .exchange = 120s,
                   .idle = env_duration(kIdleTimeoutVariable, 120s),
                   .ceiling = env_duration(kCeilingVariable, 7200s)};
}

}  // namespace tool::ask
