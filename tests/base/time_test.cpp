/*
 * Checks the wall-clock readings, the printing of time points in UTC and in local time, and the
 * parsing of RFC 3339 text. Expected values are built from calendar dates by a small helper
 * instead of by the code under test, and one sample instant with nanoseconds is shared by the
 * printing and parsing tests. Local printing depends on the TZ variable of the whole process, so
 * those tests run in a fixture that remembers it and puts it back.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;
using base::time::TimePoint;

// Days and nanoseconds add up in nanoseconds before the cast to the tick of TimePoint, so the part
// below a second is not lost on the way.
TimePoint at(sys_days day, nanoseconds since_midnight) {
  return TimePoint(duration_cast<TimePoint::duration>(day.time_since_epoch() + since_midnight));
}

const TimePoint sample = at(2026y / 12 / 15, 4h + 8min + 11s + 123456789ns);

TEST(Time, NowReadsTheWallClock) {
  // Against the precise wall clock: std::time reads a coarse one that can lag a tick
  // behind, so the second it gives may still be the one before.
  const auto wall_s = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // Readings are held between two others instead of compared for equality, because the second may
  // change between the calls: before = 10, s = 11, after = 11 must pass.
  const std::int64_t before = wall_s();
  const std::int64_t ms = base::time::now_ms();
  const std::int64_t s = base::time::now_s();
  const std::int64_t after = wall_s();
  // Whole division cuts the milliseconds off, as duration_cast does for the bounds, so both sides
  // count full seconds.
  EXPECT_GE(ms / 1000, before);
  EXPECT_LE(ms / 1000, after);
  EXPECT_GE(s, before);
  EXPECT_LE(s, after);
}

// Cutting means towards the past, also before 1970: one nanosecond before the epoch is 23:59:59 of
// the day before, where cutting towards zero would give midnight. At the other end 999999999ns
// prints as .999999 and does not carry 29 February into March.
TEST(Time, FormatsUtcCuttingRatherThanRounding) {
  const struct {
    TimePoint time;
    const char* seconds;
    const char* micros;
  } cases[] = {
      {sample, "2026-12-15T04:08:11Z", "2026-12-15T04:08:11.123456Z"},
      {TimePoint{}, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000000Z"},
      {TimePoint{} - 1ns, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.999999Z"},
      {at(2024y / 2 / 29, 23h + 59min + 59s + 999999999ns), "2024-02-29T23:59:59Z",
       "2024-02-29T23:59:59.999999Z"},
      {at(2000y / 1 / 1, 1001ns), "2000-01-01T00:00:00Z", "2000-01-01T00:00:00.000001Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::time::format_utc(c.time), c.seconds);
    EXPECT_EQ(base::time::format_utc_micros(c.time), c.micros);
  }
}

class LocalZone : public testing::Test {
 protected:
  void TearDown() override {
    // An unset TZ means the system's default zone, so a variable that was absent has to be removed
    // again, not set to some value. The tzset afterwards makes the C library take up the restored
    // zone.
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // Without tzset the C library may go on using the zone it read earlier, as localtime_r need not
  // look at TZ again.
  static void use_zone(const char* posix_zone) {
    ::setenv("TZ", posix_zone, 1);
    ::tzset();
  }
  // Initialised when the fixture is built, before a test body can change TZ. It copies the text,
  // because the buffer getenv returns may change with a later setenv.
  std::optional<std::string> saved_ =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

// For "IST-5:30" the sample's 04:08:11 becomes 09:38:11+05:30; for "HST+10" it falls back to
// 18:08:11 on the previous day. A zero offset prints as Z, not +00:00.
TEST_F(LocalZone, FormatsWithTheZoneOffset) {
  // POSIX zone strings need no zone database; their sign is the reverse of the offset.
  const struct {
    const char* zone;
    const char* expected;
  } cases[] = {
      {"UTC0", "2026-12-15T04:08:11Z"},
      {"CET-1", "2026-12-15T05:08:11+01:00"},
      {"IST-5:30", "2026-12-15T09:38:11+05:30"},
      {"NST+3:30", "2026-12-15T00:38:11-03:30"},
      {"HST+10", "2026-12-14T18:08:11-10:00"},
      {"LINT-14", "2026-12-15T18:08:11+14:00"},
  };
  for (const auto& c : cases) {
    use_zone(c.zone);
    EXPECT_EQ(base::time::format_local(sample), c.expected) << c.zone;
  }
}

// The offset is taken away to reach UTC: 22:38:11-05:30 on the 14th is 04:08:11 on the 15th.
// Digits after the ninth in a fraction are dropped, and a leap second 23:59:60 becomes the
// following midnight.
TEST(Time, ParsesRfc3339WithFractionsAndOffsets) {
  const struct {
    const char* text;
    TimePoint expected;
  } cases[] = {
      {"2026-12-15T04:08:11Z", at(2026y / 12 / 15, 4h + 8min + 11s)},
      {"2026-12-15t04:08:11z", at(2026y / 12 / 15, 4h + 8min + 11s)},
      {"2026-12-15T04:08:11.123456789Z", sample},
      {"2026-12-15T04:08:11.1234567891234Z", sample},
      {"2026-12-15T04:08:11.5Z", at(2026y / 12 / 15, 4h + 8min + 11s + 500ms)},
      {"2026-12-15T05:08:11+01:00", at(2026y / 12 / 15, 4h + 8min + 11s)},
      {"2026-12-14T22:38:11-05:30", at(2026y / 12 / 15, 4h + 8min + 11s)},
      {"2026-12-15T04:08:11+00:00", at(2026y / 12 / 15, 4h + 8min + 11s)},
      {"2024-02-29T00:00:00Z", at(2024y / 2 / 29, 0s)},
      {"2016-12-31T23:59:60Z", at(2017y / 1 / 1, 0s)},
      {"1969-12-31T23:59:59.999999999Z", TimePoint{} - 1ns},
  };
  for (const auto& c : cases) {
    const auto parsed = base::time::parse_rfc3339(c.text);
    // Stops the test here on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
  EXPECT_EQ(base::time::format_utc_micros(*base::time::parse_rfc3339("2026-12-15T04:08:11.123456Z")),
            "2026-12-15T04:08:11.123456Z");
}

// Each problem is a fragment looked for in the error, so the message may be reworded around it. A
// row is wrong in the named part while what stands before it is well formed: "2026-12-15" passes
// as a date and fails at the missing T. Second 60 is allowed, 61 is not. Years 1 and 9999 are real
// dates, but a signed 64-bit count of nanoseconds from 1970 reaches only from about 1677 to 2262.
TEST(Time, RefusesMalformedOrImpossibleTimestamps) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"", "date"},
      {"2026-12-15", "joined by T"},
      {"2026-12-15 04:08:11Z", "joined by T"},
      {"2026-1-15T04:08:11Z", "date"},
      {"2026-12-15T4:08:11Z", "time"},
      {"2026-12-15T04:08Z", "time"},
      {"2026-13-01T00:00:00Z", "no such date"},
      {"2025-02-29T00:00:00Z", "no such date"},
      {"2026-04-31T00:00:00Z", "no such date"},
      {"2026-12-00T00:00:00Z", "no such date"},
      {"2026-12-15T24:00:00Z", "out of range"},
      {"2026-12-15T23:60:00Z", "out of range"},
      {"2026-12-15T23:59:61Z", "out of range"},
      {"2026-12-15T04:08:11", "zone"},
      {"2026-12-15T04:08:11.Z", "fraction"},
      {"2026-12-15T04:08:11,5Z", "zone"},
      {"2026-12-15T04:08:11+0100", "offset"},
      {"2026-12-15T04:08:11+1", "offset"},
      {"2026-12-15T04:08:11+24:00", "offset"},
      {"2026-12-15T04:08:11+01:60", "offset"},
      {"2026-12-15T04:08:11Z ", "after the zone"},
      {"2026-12-15T04:08:11ZZ", "after the zone"},
      {"0001-01-01T00:00:00Z", "supported range"},
      {"9999-12-31T23:59:59Z", "supported range"},
  };
  for (const auto& c : cases) {
    const auto parsed = base::time::parse_rfc3339(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().find(c.problem), std::string::npos) << c.text << ": " << parsed.error();
  }
}

}  // namespace
