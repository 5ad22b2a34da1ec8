// Semantic-version precedence, pre-releases included, and what is no version at all.
#include "base/semver.h"

#include <gtest/gtest.h>

namespace base::semver {
namespace {

// Identifiers made of digits compare as numbers: 0.5.9 comes before 0.5.48 because 9 < 48, though
// as text "9" would sort after "4", and beta.2 comes before beta.11 likewise.
TEST(Semver, OrdersByPrecedence) {
  // Each row: a < b.
  const std::pair<const char*, const char*> rows[] = {
      {"0.5.9", "0.5.48"},          {"0.5.48", "0.6.0"},          {"1.9.9", "1.10.0"},
      {"0.5.49-rc.1", "0.5.49"},    {"0.5.48", "0.5.49-rc.1"},    {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"},
      {"4294967294.0.0", "4294967295.0.0"},
  };
  for (const auto& [a, b] : rows) {
    EXPECT_TRUE(is_newer(b, a)) << a << " < " << b;
    // Asking the other way round catches a comparison that says yes to two versions merely because
    // they differ.
    EXPECT_FALSE(is_newer(a, b)) << a << " < " << b;
  }
  EXPECT_FALSE(is_newer("0.5.48", "0.5.48"));
  EXPECT_FALSE(is_newer("0.5.48+build.7", "0.5.48")) << "build parts never decide";
}

TEST(Semver, RefusesWhatIsNoVersion) {
  // 4294967296 is one more than an unsigned 32-bit number holds; the row 4294967295.0.0 above
  // still has to parse.
  for (const char* text : {"", "dev", "0.5", "0.5.48.1", "v0.5.49", " 0.5.49", "0.5.49 ", "00.5.49", "0.5.x",
                           "0.5.49-", "0.5.49-rc..1", "0.5.49-01", "0.5.49+", "4294967296.0.0", "+1.2.3", "1.2.-3"}) {
    EXPECT_FALSE(parse(text)) << '"' << text << '"';
    // Text that does not parse is not newer even than 0.0.0.
    EXPECT_FALSE(is_newer(text, "0.0.0")) << '"' << text << '"';
  }
  const auto read = parse("1.2.3-rc.1+sha.5");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->patch, 3u);
  EXPECT_EQ(read->pre_release, (std::vector<std::string>{"rc", "1"}));
}

}  // namespace
}  // namespace base::semver
