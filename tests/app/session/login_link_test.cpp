/*
 * Table tests showing that a login link yields both its token and its state, decoded, or nothing
 * at all, and that percent decoding passes incomplete escapes through.
 */
#include "app/session/login_link.h"

#include <gtest/gtest.h>

namespace {

using app::session::LoginCallback;
using app::session::parse_callback;
using app::session::percent_decode;

TEST(LoginLink, ParsesOnlyTheLoginFormWithBothKeys) {
  struct Case {
    const char* url;
    std::optional<LoginCallback> expected;
  };
  // The last value of a repeated key wins, so state=a&state=b gives "b", and unknown keys are
  // skipped. A piece without '=' rejects the whole link, and a trailing '&' leaves one that is
  // empty.
  const Case cases[] = {
      {"kestrelon://login?jwt=t&state=n", LoginCallback{"t", "n"}},
      {"kestrelon://login/?jwt=t&state=n", LoginCallback{"t", "n"}},
      {"kestrelon://login//?state=n&jwt=t&extra=1", LoginCallback{"t", "n"}},
      {"kestrelon://login?jwt=t&state=a&state=b", LoginCallback{"t", "b"}},
      {"kestrelon://login?jwt=a%3Db&state=n", LoginCallback{"a=b", "n"}},
      {"kestrelon://login?jwt=t&state=n&", std::nullopt},
      {"kestrelon://login?jwt=t&bare&state=n", std::nullopt},
      {"kestrelon://loginx?jwt=t&state=n", std::nullopt},
      {"kestrelon://login", std::nullopt},
      {"kestrelon://login?jwt=t", std::nullopt},
      {"kestrelon-dev://login?jwt=t&state=n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(parse_callback(c.url), c.expected);
  }
}

TEST(LoginLink, PercentDecodingKeepsWhatIsNotAnEscape) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The lone byte from %ff is not valid UTF-8 and becomes U+FFFD, while %C3%A9 forms a valid
  // two-byte character and stays.
  const Case cases[] = {
      {"a+b", "a b"},
      {"%2B", "+"},
      {"%zz1", "%zz1"},
      {"50%", "50%"},
      {"%4", "%4"},
      {"%C3%A9", "\xc3\xa9"},
      {"%ff", "\xef\xbf\xbd"},
      {"%41%62", "Ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode(c.in), c.out);
  }
}

}  // namespace
