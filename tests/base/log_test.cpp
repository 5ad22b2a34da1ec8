/*
 * Checks the per-thread stack of open spans and the once-per-process install of sink, filter and
 * maximum level. Span tests compare the JSON text that open_spans returns as Span objects come and
 * go. Install tests put their checks in functions that end the process, and report through both
 * the exit code and a text on stderr.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace base::log {
namespace {

std::vector<std::string> open_span_texts() {
  const auto spans = open_spans();
  return {spans.begin(), spans.end()};
}

TEST(LogSpan, NestsOutermostFirstAndClosesInAnyOrder) {
  EXPECT_TRUE(open_spans().empty());
  std::string name = "outer";
  // Held in an optional so it can be destroyed before the inner span, which plain scoping would
  // not allow.
  std::optional<Span> outer(std::in_place, name, Fields{{"id", 3}, {"who", std::string("me")}});
  name = "changed";  // the span keeps its own copy
  {
    const Span inner("inner");
    EXPECT_EQ(open_span_texts(),
              (std::vector<std::string>{R"({"name":"outer","id":3,"who":"me"})", R"({"name":"inner"})"}));
    outer.reset();  // closing the outer one first leaves the inner one intact
    EXPECT_EQ(open_span_texts(), std::vector<std::string>{R"({"name":"inner"})"});
  }
  EXPECT_TRUE(open_spans().empty());
}

TEST(LogSpan, EachThreadHasItsOwnStack) {
  const Span here("here");
  // Starts at a value the thread must overwrite, so a 0 afterwards really came from the other
  // thread.
  std::size_t seen_elsewhere = 99;
  std::thread([&] { seen_elsewhere = open_spans().size(); }).join();
  EXPECT_EQ(seen_elsewhere, 0u);
  EXPECT_EQ(open_spans().size(), 1u);
}

// Installing is once per process, so these run in a child process (a death test) and
// the test program's own logging state stays untouched for other tests.
[[noreturn]] void check_first_install_wins() {
  std::vector<std::string> seen;
  const bool before = enabled(Level::Error, "t");
  const bool first = install([&seen](const Event& e) { seen.emplace_back(e.message); },
                             [](Level level, std::string_view target) {
                               return target == "t" && level >= Level::Debug;
                             },
                             Level::Debug);
  // This filter and level would let everything through, so had the second install taken any
  // effect, the seen list or max_level would differ.
  const bool second = install([](const Event&) { std::fputs("second sink used\n", stderr); },
                              [](Level, std::string_view) { return true; }, Level::Trace);
  debug("t", "kept");
  trace("t", "below the maximum");
  error("other", "filtered by target");
  info("t", "kept too", {{"n", 1}});
  // Of the four calls, trace falls below Debug and "other" fails the target test, which leaves two
  // messages in call order.
  const bool ok = !before && first && !second && max_level.load() == Level::Debug &&
                  seen == std::vector<std::string>{"kept", "kept too"};
  std::fputs(ok ? "install ok\n" : "install wrong\n", stderr);
  // std::exit does not unwind this frame, so the vector the installed sink refers to is not
  // destroyed on the way out.
  std::exit(ok ? 0 : 1);
}

[[noreturn]] void log_through_throwing_sink() {
  install([](const Event&) { throw std::runtime_error("disk full"); },
          [](Level, std::string_view) { return true; }, Level::Trace);
  // An exception escaping this call would skip both the text and the exit code the test expects.
  error("t", "lost");
  std::fputs("survived\n", stderr);
  std::exit(0);
}

TEST(LogInstall, FirstInstallWinsAndCallSitesHonourItsFilter) {
  EXPECT_EXIT(check_first_install_wins(), testing::ExitedWithCode(0), "install ok");
}

TEST(LogInstall, ASinkThatThrowsDoesNotReachTheCaller) {
  EXPECT_EXIT(log_through_throwing_sink(), testing::ExitedWithCode(0), "survived");
}

}  // namespace
}  // namespace base::log
