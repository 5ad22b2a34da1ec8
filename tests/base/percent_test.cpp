#include "base/percent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(Percent, EncodesEveryCharacterThatWouldChangeTheUrl) {
  const struct {
    std::string text;
    const char* segment;
    const char* query_value;
  } cases[] = {
      {"", "", ""},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"a/b", "a%2Fb", "a/b"},
      {"a?b", "a%3Fb", "a?b"},
      {"a#b", "a%23b", "a%23b"},
      {"a&b=c", "a%26b%3Dc", "a%26b%3Dc"},
      {"a+b c", "a%2Bb%20c", "a%2Bb%20c"},
      {"100%", "100%25", "100%25"},
      {"%2F", "%252F", "%252F"},
      {"x;y", "x%3By", "x%3By"},
      {"..", "..", ".."},
      {"user@host:1", "user@host:1", "user@host:1"},
      {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC", "%C3%A9%E2%82%AC"},
      {"\r\n\t\0\x7F"s, "%0D%0A%09%00%7F", "%0D%0A%09%00%7F"},
      {"\xFF", "%FF", "%FF"},
      {"[]{}|\\^`\"<>", "%5B%5D%7B%7D%7C%5C%5E%60%22%3C%3E", "%5B%5D%7B%7D%7C%5C%5E%60%22%3C%3E"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::percent::encode_path_segment(c.text), c.segment) << c.text;
    EXPECT_EQ(base::percent::encode_query_value(c.text), c.query_value) << c.text;
  }
}

TEST(Percent, BuildsQueryInOrderWithKeysAndValuesEncoded) {
  EXPECT_EQ(base::percent::build_query({}), "");
  EXPECT_EQ(base::percent::build_query({{"limit", "20"}}), "limit=20");
  EXPECT_EQ(base::percent::build_query({{"cursor", "a=b&c"}, {"q", "x y+z#"}, {"empty", ""}}),
            "cursor=a%3Db%26c&q=x%20y%2Bz%23&empty=");
  const std::vector<base::percent::QueryParam> params = {{"k&", "v"}, {"redirect", "https://h/p?x=1"}};
  EXPECT_EQ(base::percent::build_query(params), "k%26=v&redirect=https://h/p?x%3D1");
}

}  // namespace
