/*
 * Checks how GLib log records become the application's log events. Most tests build the record's
 * fields by hand and pass them straight to glib_log_writer, with a bridge whose filter and sink
 * belong to a Capture. A record first meets the bridge's maximum level, then the filter, and what
 * passes lands in the capture's list in order. The last test installs the writer in a child
 * process, sends records through GLib's own calls and compares what the child prints.
 */
#include "app/desktop/internal/glib_log_bridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/log_filter.h"

namespace app::log::internal {
namespace {

using base::log::Level;

// An event reduced to the parts the tests compare, with its own copies of the strings.
struct Seen {
  Level level;
  std::string target;
  std::string message;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument lookup and uses it in failure messages instead of dumping
// bytes.
void PrintTo(const Seen& s, std::ostream* out) {
  *out << base::log::level_name(s.level) << ' ' << s.target << ' ' << s.message;
}

// A bridge like the application's, with its own filter and a sink that keeps events.
struct Capture {
  // Has to be declared before bridge, whose maximum level is read from this filter during
  // construction.
  std::shared_ptr<const base::log::LogFilter> filter;
  std::vector<Seen> seen;
  int filter_calls = 0;
  GlibBridge bridge;

  // Without max_level the bridge takes the most verbose level the directives allow. Passing one
  // sets the bridge's limit apart from the filter, so a test can tell which of the two dropped a
  // record.
  explicit Capture(std::string_view directives, std::optional<Level> max_level = std::nullopt)
      : filter(std::make_shared<const base::log::LogFilter>(*base::log::LogFilter::parse(directives))),
        bridge{max_level.value_or(filter->most_verbose()),
               [this](Level level, std::string_view target) {
                 // Counts the question before answering it, so refused records count too.
                 ++filter_calls;
                 return filter->allows(level, target);
               },
               [this](const base::log::Event& e) {
                 seen.push_back({e.level, std::string(e.target), std::string(e.message)});
               }} {}
  // The bridge's callbacks hold this pointer, so a copy would go on reporting to the original
  // object.
  Capture(const Capture&) = delete;

  // A length of -1 tells GLib that the value ends at its null byte.
  void write(GLogLevelFlags flags, const char* domain, const char* message, gssize message_length = -1) {
    // PRIORITY is "4" for every record whatever the flags say, so the expected levels can come
    // only from the flags.
    std::vector<GLogField> fields = {{"PRIORITY", "4", -1}, {"CODE_FILE", "gtkwindow.c", -1}};
    // A null domain leaves the field out, while an empty string still adds it; the cases cover
    // both.
    if (domain != nullptr) fields.push_back({"GLIB_DOMAIN", domain, -1});
    fields.push_back({"MESSAGE", message, message_length});
    // Dropped records must be reported as handled as well.
    EXPECT_EQ(glib_log_writer(flags, fields.data(), fields.size(), &bridge), G_LOG_WRITER_HANDLED);
  }
};

struct RecordCase {
  std::string_view directives;
  GLogLevelFlags flags;
  const char* domain;
  // Empty when the record must not reach the sink.
  std::optional<Seen> expected;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
  *out << '"' << c.directives << "\" " << c.flags << ' ' << (c.domain ? c.domain : "(none)");
}

class GlibRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(GlibRecord, BecomesAnEventWhenTheFilterLetsItThrough) {
  const auto& c = GetParam();
  Capture capture(c.directives);
  capture.write(c.flags, c.domain, "text");
  EXPECT_EQ(capture.seen, c.expected ? std::vector<Seen>{*c.expected} : std::vector<Seen>{});
}

// GLib marks its errors as fatal, so the level must still be recognised with that extra bit set.
// Calling the writer directly does not bring on GLib's abort.
constexpr auto kErrorFatal = static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL);

// CRITICAL counts as an error just as ERROR does, and MESSAGE and INFO both become Info. The
// "glib=error" case shows that directives can address records without a domain by their
// replacement target.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlibRecord,
    testing::Values(
        RecordCase{"info", kErrorFatal, "GLib", Seen{Level::Error, "GLib", "text"}},
        RecordCase{"info", G_LOG_LEVEL_CRITICAL, "Gtk", Seen{Level::Error, "Gtk", "text"}},
        RecordCase{"info", G_LOG_LEVEL_WARNING, "Gtk", Seen{Level::Warn, "Gtk", "text"}},
        RecordCase{"info", G_LOG_LEVEL_MESSAGE, "WebKit", Seen{Level::Info, "WebKit", "text"}},
        RecordCase{"info", G_LOG_LEVEL_INFO, "WebKit", Seen{Level::Info, "WebKit", "text"}},
        RecordCase{"info", G_LOG_LEVEL_DEBUG, "WebKit", std::nullopt},
        RecordCase{"debug", G_LOG_LEVEL_DEBUG, "WebKit", Seen{Level::Debug, "WebKit", "text"}},
        // A record without a domain, or with an empty one, has the target "glib".
        RecordCase{"info", G_LOG_LEVEL_WARNING, nullptr, Seen{Level::Warn, "glib", "text"}},
        RecordCase{"info", G_LOG_LEVEL_WARNING, "", Seen{Level::Warn, "glib", "text"}},
        RecordCase{"glib=error", G_LOG_LEVEL_WARNING, nullptr, std::nullopt},
        // Only the application's own code named: platform records are dropped.
        RecordCase{"kestrelon_app_lib=debug", G_LOG_LEVEL_CRITICAL, "Gtk", std::nullopt},
        RecordCase{"info,Gtk=off", G_LOG_LEVEL_CRITICAL, "Gtk", std::nullopt}));

TEST(GlibBridge, RecordsBelowItsMaximumAreDroppedBeforeTheFilterIsAsked) {
  // The filter lets trace through, so only the bridge's own maximum can drop the debug record.
  Capture capture("trace", Level::Info);
  capture.write(G_LOG_LEVEL_DEBUG, "Gtk", "dropped");
  EXPECT_EQ(capture.filter_calls, 0);
  capture.write(G_LOG_LEVEL_MESSAGE, "Gtk", "kept");
  EXPECT_EQ(capture.filter_calls, 1);
  EXPECT_EQ(capture.seen, (std::vector<Seen>{{Level::Info, "Gtk", "kept"}}));

  // With "off" nothing is allowed, so the bridge turns away even an error without asking the
  // filter.
  Capture silent("off");
  silent.write(G_LOG_LEVEL_ERROR, "Gtk", "dropped");
  EXPECT_EQ(silent.filter_calls, 0);
  EXPECT_TRUE(silent.seen.empty());
}

TEST(GlibBridge, MessageWithALengthIsTakenToThatLength) {
  Capture capture("info");
  // The first 8 bytes are "cut here"; the text goes on after them without a null byte, so reading
  // to the end would show.
  capture.write(G_LOG_LEVEL_WARNING, "Gtk", "cut here and not further", 8);
  ASSERT_EQ(capture.seen.size(), 1u);
  EXPECT_EQ(capture.seen[0].message, "cut here");
}

// GLib's writer can be set once per process: the real g_log paths are checked in a
// child process so the test program keeps GLib's own writer.
[[noreturn]] void log_through_glib() {
  static Capture capture("info,Gtk=warn");
  // No destroy function is passed, because the bridge belongs to the static capture.
  g_log_set_writer_func(glib_log_writer, &capture.bridge, nullptr);
  // Five records go in and three must come out: this one falls to the Gtk directive and the debug
  // one to the general info level. The numbers show that GLib's formatting was applied before the
  // sink.
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "dropped by the Gtk directive");
  g_log("Gtk", G_LOG_LEVEL_WARNING, "shown %d", 1);
  g_log_structured("WebKit", G_LOG_LEVEL_MESSAGE, "MESSAGE", "shown %d", 2);
  g_log(nullptr, G_LOG_LEVEL_DEBUG, "below info");
  g_log(nullptr, G_LOG_LEVEL_INFO, "shown %d", 3);
  for (const auto& s : capture.seen) {
    std::fprintf(stderr, "[%s %s %s]", std::string(base::log::level_name(s.level)).c_str(),
                 s.target.c_str(), s.message.c_str());
  }
  std::exit(0);
}

TEST(GlibBridge, GlibLoggingReachesTheSinkThroughTheWriter) {
  // The pattern is anchored at both ends, so one extra record or any other output on stderr fails
  // the test.
  EXPECT_EXIT(log_through_glib(), testing::ExitedWithCode(0),
              "^\\[WARN Gtk shown 1\\]\\[INFO WebKit shown 2\\]\\[INFO glib shown 3\\]$");
}

}  // namespace
}  // namespace app::log::internal
