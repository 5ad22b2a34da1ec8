/*
 * Reads the system clock, writes time points as RFC 3339 text and parses such text back. The
 * formatters floor to whole seconds and share date_time, adding the fraction or zone themselves.
 * parse_rfc3339 moves one index through the text from left to right with read_digits and expect,
 * checks ranges, and only then converts to a time point; the failures it finds go out through
 * refuse.
 */
#include "base/time.h"

#include <ctime>

#include <fmt/format.h>

namespace base::time {
namespace {

using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The argument's value is unused; its type alone picks the unit of the count.
template <class Duration>
std::int64_t since_epoch(Duration) {
  const auto count = duration_cast<Duration>(std::chrono::system_clock::now().time_since_epoch()).count();
  return count < 0 ? 0 : static_cast<std::int64_t>(count);
}

// Date and time of day without the zone part, for a moment already shifted to the
// wanted offset.
std::string date_time(std::chrono::sys_seconds moment) {
  // Flooring keeps the time of day non-negative before 1970: -1 s falls in day -1 with 86399 s
  // left, giving 1969-12-31T23:59:59.
  const auto day = floor<std::chrono::days>(moment);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{moment - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

std::unexpected<std::string> refuse(std::string_view text, std::string_view problem) {
  return std::unexpected(fmt::format("not an RFC 3339 timestamp ({}): \"{}\"", problem, text));
}

// Reads exactly `width` decimal digits at `at`, advancing it.
bool read_digits(std::string_view text, std::size_t& at, std::size_t width, int& value) {
  // The subtraction is unsigned and relies on `at` never passing the end. After a failure `at` and
  // `value` may be half advanced, so callers give up at once.
  if (text.size() - at < width) return false;
  value = 0;
  for (std::size_t i = 0; i < width; ++i, ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool expect(std::string_view text, std::size_t& at, std::string_view any_of) {
  if (at >= text.size() || any_of.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

}  // namespace

std::int64_t now_ms() { return since_epoch(std::chrono::milliseconds{}); }
std::int64_t now_s() { return since_epoch(seconds{}); }

std::string format_utc(TimePoint time) { return date_time(floor<seconds>(time)) + "Z"; }

std::string format_utc_micros(TimePoint time) {
  const auto whole = floor<seconds>(time);
  // The difference is never negative, since `whole` was floored, and stays below one second, so
  // six digits suffice.
  const auto micros = floor<std::chrono::microseconds>(time - whole).count();
  return fmt::format("{}.{:06}Z", date_time(whole), micros);
}

std::string format_local(TimePoint time) {
  const auto whole = floor<seconds>(time);
  const std::time_t epoch_seconds = whole.time_since_epoch().count();
  std::tm local{};
  if (::localtime_r(&epoch_seconds, &local) == nullptr) return format_utc(time);
  const long offset = local.tm_gmtoff;
  // Shifting by the offset lets the plain calendar arithmetic in date_time yield local fields.
  const std::string stamp = date_time(whole + seconds(offset));
  if (offset == 0) return stamp + "Z";
  // The sign is printed separately, so the division works on the magnitude: -12600 s gives 210
  // minutes, written -03:30.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{}{}{:02}:{:02}", stamp, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::expected<TimePoint, std::string> parse_rfc3339(std::string_view text) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, at, 4, year) || !expect(text, at, "-") || !read_digits(text, at, 2, month) ||
      !expect(text, at, "-") || !read_digits(text, at, 2, day)) {
    return refuse(text, "date must be YYYY-MM-DD");
  }
  if (!expect(text, at, "Tt")) return refuse(text, "date and time must be joined by T");
  if (!read_digits(text, at, 2, hour) || !expect(text, at, ":") || !read_digits(text, at, 2, minute) ||
      !expect(text, at, ":") || !read_digits(text, at, 2, second)) {
    return refuse(text, "time must be HH:MM:SS");
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Catches what digit counts cannot, such as month 13 or 29 February 2023.
  if (!date.ok()) return refuse(text, "no such date");
  if (hour > 23 || minute > 59 || second > 60) return refuse(text, "time out of range");

  nanoseconds fraction{0};
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t digits_start = at;
    // Nanoseconds that one unit of the next digit is worth: .25 adds 2 * 100,000,000 and 5 *
    // 10,000,000, making 250,000,000. After nine digits the scale is 0, so further digits are
    // consumed but add nothing.
    std::int64_t scale = 100'000'000;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      fraction += nanoseconds((text[at] - '0') * scale);
      scale /= 10;
    }
    if (at == digits_start) return refuse(text, "fraction needs digits");
  }

  seconds offset{0};
  if (!expect(text, at, "Zz")) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) {
      return refuse(text, "zone must be Z or an offset");
    }
    const bool behind = text[at] == '-';
    ++at;
    int offset_hours = 0, offset_minutes = 0;
    if (!read_digits(text, at, 2, offset_hours) || !expect(text, at, ":") ||
        !read_digits(text, at, 2, offset_minutes) || offset_hours > 23 || offset_minutes > 59) {
      return refuse(text, "offset must be +HH:MM or -HH:MM");
    }
    offset = std::chrono::hours(offset_hours) + std::chrono::minutes(offset_minutes);
    if (behind) offset = -offset;
  }
  if (at != text.size()) return refuse(text, "unexpected text after the zone");

  // Subtracting the offset turns local time into UTC: 05:08:11+01:00 becomes 04:08:11. The sum
  // stays in whole seconds, where four-digit years cannot overflow, until the range check has
  // passed.
  const auto moment = std::chrono::sys_days(date) + std::chrono::hours(hour) +
                      std::chrono::minutes(minute) + seconds(second) - offset;
  // The clock counts nanoseconds in 64 bits, which spans only about 1678 to 2262.
  constexpr auto earliest = std::chrono::ceil<seconds>(TimePoint::min());
  // One second is kept free at the top because the fraction, just under a second at most, is added
  // after the check.
  constexpr auto latest = floor<seconds>(TimePoint::max()) - seconds(1);
  if (moment < earliest || moment > latest) return refuse(text, "year out of the supported range");
  return TimePoint(duration_cast<TimePoint::duration>(moment.time_since_epoch()) + fraction);
}

}  // namespace base::time
