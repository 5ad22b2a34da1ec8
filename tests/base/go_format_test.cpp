/*
 * Pins base::go::quote and base::go::duration to the text Go prints for the same values. Both
 * tests walk a table of inputs and expected strings, and print the expected text or the raw count
 * when a row fails.
 */
#include "base/go_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(GoFormat, QuoteMatchesGoOutputs) {
  const struct {
    std::string text;
    const char* quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\a\b\f\r\n\t\v", R"("\a\b\f\r\n\t\v")"},
      {"\\ \"x\" '", R"("\\ \"x\" '")"},
      {"\0\x01\x1f\x7f"s, R"("\x00\x01\x1f\x7f")"},
      {"abc\xff" "def", R"("abc\xffdef")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xe2\x82(", R"("\xe2\x82(")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\u263a caf\u00e9 \u65e5\u672c \U0001F600 \uFFFD", "\"\u263a caf\u00e9 \u65e5\u672c \U0001F600 \uFFFD\""},
      {"!\u00a0!\u2000!\u3000!", R"("!\u00a0!\u2000!\u3000!")"},
      {"\u0085\u009f", R"("\u0085\u009f")"},
      {"soft\u00adhyphen", R"("soft\u00adhyphen")"},
      {"\u200b\u200f\u2028\u2029\u202e\ufeff", R"("\u200b\u200f\u2028\u2029\u202e\ufeff")"},
      {"\ue000\uffff", R"("\ue000\uffff")"},
      {"\U0010ffff\U000e0001", R"("\U0010ffff\U000e0001")"},
      {"\U000e0100", "\"\U000e0100\""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::go::quote(c.text), c.quoted) << c.quoted;
}

// Below one second a single unit is used, so 1500ns is 1.5µs. From one second on, lower units are
// kept even when zero, so 2min is 2m0s. The smallest int64 has no positive counterpart in that
// type, so its row fails if the sign is simply flipped.
TEST(GoFormat, DurationMatchesGoOutputs) {
  const struct {
    std::chrono::nanoseconds value;
    const char* text;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1100ns, "1.1\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {1000ns, "1\u00b5s"},
      {2200us, "2.2ms"},
      {250ms, "250ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {3300ms, "3.3s"},
      {2min, "2m0s"},
      {4min + 5s, "4m5s"},
      {4min + 5001ms, "4m5.001s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3500ms, "1h2m3.5s"},
      {5h + 6min + 7001ms, "5h6m7.001s"},
      {8min + 1ns, "8m0.000000001s"},
      {-1ns, "-1ns"},
      {-1500ms, "-1.5s"},
      {-2min, "-2m0s"},
      {std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.854775807s"},
      {std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::go::duration(c.value), c.text) << c.value.count();
}

}  // namespace
