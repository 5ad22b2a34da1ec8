// Control characters in outside text: found where text comes in, escaped where it is shown.
#include "base/control_text.h"

#include <gtest/gtest.h>

namespace base::control_text {
namespace {

TEST(ControlText, FindsAndEscapesEveryControlAndNothingElse) {
  const struct {
    std::string text;
    std::optional<std::string> first;
    std::string escaped;
  } cases[] = {
      {"git status -- 'é' \"x\" \\d+", std::nullopt, "git status -- 'é' \"x\" \\d+"},
      {std::string("a\0b", 3), "\\x00", "a\\x00b"},
      {"ls\x1b[2J\r\n\t\x7f", "\\x1b", "ls\\x1b[2J\\r\\n\\t\\x7f"},
      {"csi \xc2\x9b" "31m, nel \xc2\x85", "\\u009b", "csi \\u009b31m, nel \\u0085"},
      // Bytes that are no UTF-8 are shown as bytes; they are no characters to refuse.
      {"bad \x9b\xff tail", std::nullopt, "bad \\x9b\\xff tail"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_control(c.text), c.first) << c.escaped;
    EXPECT_EQ(escape(c.text), c.escaped);
  }
  EXPECT_TRUE(check_entry("a rule", std::string(4096, 'a')).has_value());
  EXPECT_EQ(check_entry("a rule", std::string(4097, 'a')).error(), "a rule cannot be longer than 4096 bytes");
  EXPECT_EQ(check_entry("a rule", "x\ny").error(), "a rule cannot hold control characters (found \\n)");
}

}  // namespace
}  // namespace base::control_text
