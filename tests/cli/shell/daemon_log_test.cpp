/*
 * Checks the text that reaches the log: one line per message, control characters and invalid UTF-8
 * written as visible escapes, and durations in a short form. The first test catches the output
 * through a replaced sink, the others call the formatting functions directly.
 */
#include "cli/shell/daemon_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace tool::shell {
namespace {

TEST(DaemonLog, OneTimeStampedLineWhateverTheMessageHolds) {
  std::vector<std::string> lines;
  const auto previous = set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  logf("agent-shell: DENIED by local policy: {}", "echo a\n2026-01-01T00:00:00Z agent-shell: running: ok\r\n");
  // Put back before the first assertion, which may leave the test early; the sink refers to the
  // local `lines`.
  set_log_sink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ agent-shell: DENIED by local policy: [^\n]*\n)")))
      << lines[0];
  EXPECT_THAT(lines[0], ::testing::HasSubstr("echo a\\n2026-01-01T00:00:00Z agent-shell: running: ok\\r\\n\n"));
}

TEST(DaemonLog, EscapesControlsAndBadBytesButKeepsPrintableText) {
  EXPECT_EQ(escape_for_log("⚠ YOLO — ünï\ttab"), "⚠ YOLO — ünï\\ttab");
  // The length, 9, carries the text past its NUL.
  EXPECT_EQ(escape_for_log(std::string("a\0b\x1b[2Kc\x7f", 9)), "a\\x00b\\x1b[2Kc\\x7f");
  EXPECT_EQ(escape_for_log("x\xc2\x85y\xe2\x80\xa8z"), "x\\u0085y\\u2028z");  // NEL, line separator
  EXPECT_EQ(escape_for_log("bad\xff\xc3"), "bad\\xff\\xc3");
  // A typed backslash-n stays apart from a real line end.
  EXPECT_EQ(escape_for_log("printf 'a\\nb'\nnext"), "printf 'a\\\\nb'\\nnext");
}

TEST(DaemonLog, DurationsRoundToTheSecondInTheCompactForm) {
  using namespace std::chrono_literals;
  // Halves round away from zero: 90.6s becomes 91s, hence 1m31s, and -1.5s becomes -2s.
  const struct {
    std::chrono::nanoseconds value;
    const char* want;
  } cases[] = {{0ns, "0s"}, {499ms, "0s"}, {500ms, "1s"}, {45s, "45s"}, {90600ms, "1m31s"},
               {91s, "1m31s"}, {135s, "2m15s"}, {2h + 5s, "2h0m5s"}, {-1500ms, "-2s"}};
  for (const auto& c : cases) EXPECT_EQ(log_seconds(c.value), c.want) << c.value.count();
}

}  // namespace
}  // namespace tool::shell
