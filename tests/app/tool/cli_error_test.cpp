/*
 * Builds errors through CliError's factories and compares three texts made from each: the JSON,
 * the message and the debug form. The exit message shows standard error trimmed, while the other
 * two keep it exactly as given. The trimming function is then tested by itself.
 */
#include "app/tool/cli_error.h"

#include <gtest/gtest.h>

namespace app::tool {
namespace {

TEST(CliError, JsonDisplayAndDebugFormsOfEveryVariant) {
  struct Case {
    CliError error;
    const char* json;
    const char* message;
    const char* debug;
  };
  const Case cases[] = {
      {CliError::not_installed(), R"({"kind":"not_installed"})", "cli not installed", "NotInstalled"},
      {CliError::network("timed out"), R"({"kind":"network","detail":"timed out"})",
       "network error: timed out", R"(Network { detail: "timed out" })"},
      {CliError::exit(3, "word\n"), R"({"kind":"exit","code":3,"stderr":"word\n"})",
       "cli exited with 3: word", R"(Exit { code: 3, stderr: "word\n" })"},
      {CliError::exit(3, "  \n"), R"({"kind":"exit","code":3,"stderr":"  \n"})", "cli exited with 3",
       R"(Exit { code: 3, stderr: "  \n" })"},
      {CliError::exit(-1, ""), R"({"kind":"exit","code":-1,"stderr":""})", "cli exited with -1",
       R"(Exit { code: -1, stderr: "" })"},
      {CliError::spawn("No such file or directory"),
       R"({"kind":"spawn","detail":"No such file or directory"})",
       "spawn failed: No such file or directory", R"(Spawn { detail: "No such file or directory" })"},
      {CliError::parse("say \"hi\"\\\t\x01"), R"({"kind":"parse","detail":"say \"hi\"\\\t\u0001"})",
       "parse error: say \"hi\"\\\t\x01", R"(Parse { detail: "say \"hi\"\\\t\u{1}" })"},
      {CliError::unsupported_platform(), R"({"kind":"unsupported_platform"})", "unsupported platform",
       "UnsupportedPlatform"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_json().dump(), c.json) << c.debug;
    EXPECT_EQ(c.error.message(), c.message) << c.debug;
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// The escapes are UTF-8 for U+00A0, U+3000, U+2028 and U+0085, which take two or three bytes each,
// so a test of single bytes would miss them. White space between words stays.
TEST(CliError, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {"\t word \r\n", "word"},
      {"\xC2\xA0two words\xE3\x80\x80\n", "two words"},
      {"a \n b", "a \n b"},
      {" \n\xE2\x80\xA8 ", ""},
      {"word\xC2\x85", "word"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace app::tool
