/*
 * Pins down how an expiry in Unix seconds becomes a span, a one-unit text and a local timestamp,
 * including values at both ends of the 64-bit range.
 */
#include "cli/identity/expiry_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "cli/scratch.h"

namespace tool::identity {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(ExpiryText, HumanDurationUsesOneUnitRoundedDown) {
  struct Case {
    milliseconds span;
    const char* shown;
  };
  // The remainder is dropped, so 50h gives 2d. A negative span is rounded by its size, so -(72h +
  // 1s) gives "3d ago", not 4d.
  for (const Case& test : {Case{0ms, "0m"}, Case{30s, "0m"}, Case{59min + 59s, "59m"}, Case{60min, "1h"},
                           Case{90min, "1h"}, Case{23h + 59min, "23h"}, Case{24h, "1d"}, Case{50h, "2d"},
                           Case{-30s, "0m ago"}, Case{-2h, "2h ago"}, Case{-(72h + 1s), "3d ago"}}) {
    EXPECT_EQ(human_duration(test.span), test.shown) << test.span.count();
  }
}

TEST(ExpiryText, TimeUntilCountsMillisecondsAndNeverOverflows) {
  constexpr std::int64_t now_ms = 1'700'000'000'250;
  // 1'700'000'060 s is 1'700'000'060'000 ms; less now_ms that leaves 59'750 ms.
  EXPECT_EQ(time_until(1'700'000'060, now_ms), 59'750ms);
  EXPECT_EQ(time_until(1'700'000'000, now_ms), -250ms);
  // These seconds times 1000 do not fit in 64 bits, so only the sign and the day unit are checked.
  const auto far = time_until(std::numeric_limits<std::int64_t>::max(), now_ms);
  const auto past = time_until(std::numeric_limits<std::int64_t>::min(), now_ms);
  EXPECT_GT(far.count(), 0);
  EXPECT_LT(past.count(), 0);
  EXPECT_EQ(human_duration(far).back(), 'd');
}

TEST(ExpiryText, MomentIsLocalRfc3339OrUnixSecondsOutOfRange) {
  {
    // The C library takes up a changed TZ for certain only on tzset, so it is called here and
    // again once the block has restored the variable.
    testing::ScopedEnv zone({{"TZ", "UTC-2"}});  // POSIX sign: two hours east
    ::tzset();
    EXPECT_EQ(expiry_moment(1'900'000'000), "2030-03-17T19:46:40+02:00");
    EXPECT_EQ(expiry_moment(std::numeric_limits<std::int64_t>::max()), "9223372036854775807 (Unix seconds)");
  }
  ::tzset();
}

}  // namespace
}  // namespace tool::identity
