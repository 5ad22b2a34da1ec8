#include "base/log_filter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

namespace base::log {
namespace {

struct VerdictCase {
  std::string_view directives;
  Level level;
  std::string_view target;
  bool allowed;
};

void PrintTo(const VerdictCase& c, std::ostream* out) {
  *out << '"' << c.directives << "\" " << level_name(c.level) << ' ' << c.target;
}

class LogFilterVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(LogFilterVerdict, AllowsExactlyWhatTheDirectivesSay) {
  const auto& c = GetParam();
  auto filter = LogFilter::parse(c.directives);
  ASSERT_TRUE(filter.has_value()) << filter.error();
  EXPECT_EQ(filter->allows(c.level, c.target), c.allowed);
  // Asked again, the remembered verdict must agree with the first.
  EXPECT_EQ(filter->allows(c.level, c.target), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilterVerdict,
    testing::Values(
        // A level alone covers every target, that level and more severe ones.
        VerdictCase{"info", Level::Info, "anything", true},
        VerdictCase{"info", Level::Error, "Gtk", true},
        VerdictCase{"info", Level::Debug, "anything", false},
        VerdictCase{"DeBuG", Level::Debug, "x", true},
        VerdictCase{"debug", Level::Trace, "x", false},
        VerdictCase{"trace", Level::Trace, "x", true},
        // A target alone lets every level of the targets it covers through.
        VerdictCase{"kestrelon_app_lib", Level::Trace, "kestrelon_app_lib::tray", true},
        VerdictCase{"kestrelon_app_lib", Level::Error, "Gtk", false},
        // Coverage is a plain prefix of the target text.
        VerdictCase{"kestrelon_app_lib=debug", Level::Debug, "kestrelon_app_lib", true},
        VerdictCase{"kestrelon_app_lib=debug", Level::Debug, "kestrelon_app_lib::cli::spawn", true},
        VerdictCase{"kestrelon_app_lib=debug", Level::Error, "WebKit", false},
        VerdictCase{"kestrelon_app_lib=debug", Level::Error, "kestrelon", false},
        VerdictCase{"kest=warn", Level::Warn, "kestrelon_app_lib", true},
        // The longest covering target wins, whichever order the directives come in.
        VerdictCase{"a=error,a::b=trace", Level::Trace, "a::b::c", true},
        VerdictCase{"a::b=trace,a=error", Level::Trace, "a::b::c", true},
        VerdictCase{"a::b=trace,a=error", Level::Warn, "a::x", false},
        VerdictCase{"trace,Gtk=error", Level::Warn, "Gtk", false},
        VerdictCase{"error,Gtk=trace", Level::Warn, "GLib", false},
        // Equal targets: the later directive wins.
        VerdictCase{"a=error,a=debug", Level::Debug, "a", true},
        VerdictCase{"a=debug,a=error", Level::Debug, "a", false},
        // Off silences what it covers, at every level.
        VerdictCase{"off", Level::Error, "x", false},
        VerdictCase{"info,GLib=off", Level::Error, "GLib", false},
        VerdictCase{"info,GLib=off", Level::Info, "Gtk", true},
        VerdictCase{"off,kestrelon_app_lib=info", Level::Info, "kestrelon_app_lib::tray", true},
        // Empty items and spaces around items and '=' are ignored.
        VerdictCase{" , ,Gtk = WARN ,", Level::Warn, "Gtk", true},
        VerdictCase{",,", Level::Error, "x", false},
        // Off is never an event level.
        VerdictCase{"trace", Level::Off, "x", false}));

TEST(LogFilter, RefusesTheWholeValueForOneBadDirective) {
  const std::string_view refused[] = {
      "info,bad=nope",    // unknown level name
      "3",                // numeric levels are not supported
      "a=3",
      "=debug",           // empty target
      "a=",               // empty level
      "a=debug=info",     // two '='
      "a b",              // space inside a target
      "a[span]=debug",    // span selectors are not supported
      "a{f=1}",
      "kestrelon\xc3\xa9", // only ASCII in targets
  };
  for (const auto text : refused) {
    EXPECT_FALSE(LogFilter::parse(text).has_value()) << text;
  }
  // A bare word that is no level name is a target, not an error.
  const auto target_only = LogFilter::parse("info,verbose");
  ASSERT_TRUE(target_only.has_value());
  EXPECT_EQ(target_only->directives(),
            (std::vector<Directive>{{"", Level::Info}, {"verbose", Level::Trace}}));
}

TEST(LogFilter, ErrorNamesTheDirective) {
  const auto parsed = LogFilter::parse("info, Gtk=loud ,debug");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().find("\"Gtk=loud\""), std::string::npos) << parsed.error();
}

TEST(LogFilter, MostVerboseIsTheLowestLevelAnyDirectiveLetsThrough) {
  const std::pair<std::string_view, Level> cases[] = {
      {"info", Level::Info},
      {"error,kestrelon_app_lib=debug", Level::Debug},
      {"kestrelon_app_lib", Level::Trace},
      {"off", Level::Off},
      {"", Level::Off},
      {"warn,Gtk=off", Level::Warn},
  };
  for (const auto& [text, expected] : cases) {
    auto filter = LogFilter::parse(text);
    ASSERT_TRUE(filter.has_value()) << text;
    EXPECT_EQ(filter->most_verbose(), expected) << text;
  }
  EXPECT_EQ(LogFilter::default_filter().most_verbose(), Level::Info);
}

TEST(LogFilter, DefaultLetsInfoAndMoreSevereThroughForEveryTarget) {
  const auto filter = LogFilter::default_filter();
  EXPECT_TRUE(filter.allows(Level::Info, "WebKit"));
  EXPECT_TRUE(filter.allows(Level::Warn, "kestrelon_app_lib"));
  EXPECT_FALSE(filter.allows(Level::Debug, "kestrelon_app_lib"));
}

TEST(LogFilter, ManyThreadsAndTargetsGetConsistentVerdicts) {
  auto parsed = LogFilter::parse("warn,t1=debug");
  ASSERT_TRUE(parsed.has_value());
  const auto& filter = *parsed;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&filter, &wrong] {
      // More targets than the cache keeps, so both the remembered and the computed
      // verdict paths run concurrently.
      for (int i = 0; i < 3000; ++i) {
        const auto target = "t" + std::to_string(i % 1500);
        const bool expected = target == "t1" || target.starts_with("t1");
        if (filter.allows(Level::Debug, target) != expected) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace base::log
