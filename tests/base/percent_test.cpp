/*
 * Checks percent-encoding of single strings and of whole query strings. A table pins down chosen
 * characters and sequences, a sweep over every byte value covers the rest, and the query tests
 * show that keys and values are encoded while the joining = and & stay literal.
 */
#include "base/percent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(Percent, EncodesEveryReservedCharacter) {
  // The text is a std::string so that a case can hold a NUL byte. Input that already looks encoded
  // is encoded again: %2F becomes %252F.
  const struct {
    std::string text;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      // The general delimiters.
      {":", "%3A"}, {"/", "%2F"}, {"?", "%3F"}, {"#", "%23"}, {"[", "%5B"}, {"]", "%5D"}, {"@", "%40"},
      // The sub-delimiters.
      {"!", "%21"}, {"$", "%24"}, {"&", "%26"}, {"'", "%27"}, {"(", "%28"}, {")", "%29"},
      {"*", "%2A"}, {"+", "%2B"}, {",", "%2C"}, {";", "%3B"}, {"=", "%3D"},
      // Neither, but never literal in a URL.
      {" ", "%20"}, {"%", "%25"}, {"\"", "%22"}, {"<", "%3C"}, {">", "%3E"}, {"\\", "%5C"},
      {"^", "%5E"}, {"`", "%60"}, {"{", "%7B"}, {"|", "%7C"}, {"}", "%7D"},
      {"%2F", "%252F"},
      {"..", ".."},
      {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},
      {"\r\n\t\0\x7F"s, "%0D%0A%09%00%7F"},
      {"\xFF", "%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::percent::encode(c.text), c.encoded) << c.text;
}

TEST(Percent, KeepsOnlyUnreservedBytesLiteral) {
  const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    // Room for the percent sign, two digits and the terminating NUL; byte 10 gives %0A.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", byte);
    const bool literal = unreserved.find(static_cast<char>(byte)) != std::string::npos;
    EXPECT_EQ(base::percent::encode(text), literal ? text : std::string(hex)) << byte;
  }
}

TEST(Percent, BuildsQueryInOrderWithKeysAndValuesEncoded) {
  EXPECT_EQ(base::percent::build_query({}), "");
  EXPECT_EQ(base::percent::build_query({{"limit", "20"}}), "limit=20");
  // A space becomes %20, not +, a literal + becomes %2B, and an empty value keeps its equals sign.
  EXPECT_EQ(base::percent::build_query({{"cursor", "a=b&c"}, {"q", "x y+z#"}, {"empty", ""}}),
            "cursor=a%3Db%26c&q=x%20y%2Bz%23&empty=");
  const std::vector<base::percent::QueryParam> params = {{"k&", "v"}, {"redirect", "https://h/p?x=1"}};
  EXPECT_EQ(base::percent::build_query(params), "k%26=v&redirect=https%3A%2F%2Fh%2Fp%3Fx%3D1");
}

}  // namespace
