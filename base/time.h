// Wall-clock readings and RFC 3339 timestamps.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace base::time {

using TimePoint = std::chrono::system_clock::time_point;

// Milliseconds / seconds since the Unix epoch; 0 when the clock reads earlier.
std::int64_t now_ms();
std::int64_t now_s();

// "2026-12-15T04:08:11Z" (sub-second part cut, not rounded).
std::string format_utc(TimePoint time);
// "2026-12-15T04:08:11.123456Z" (nanoseconds / 1000, cut).
std::string format_utc_micros(TimePoint time);
// "2026-12-15T05:08:11+01:00" in the machine's zone (TZ honoured); a zero offset is
// written "Z", as the tool's other timestamps are.
std::string format_local(TimePoint time);

// RFC 3339: "YYYY-MM-DDTHH:MM:SS", optional fraction of any length (digits beyond
// nanoseconds are cut), then "Z" or "+HH:MM"/"-HH:MM"; "t" and "z" are accepted too.
// Dates that do not exist are refused; second 60 (a leap second) counts as the
// first second of the next minute. Moments outside what TimePoint holds (roughly the
// years 1678 to 2261) are refused.
std::expected<TimePoint, std::string> parse_rfc3339(std::string_view text);

}  // namespace base::time
