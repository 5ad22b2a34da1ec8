// The desktop shell's window and clipboard commands as the page calls them through the
// headless platform: clipboard round trips, the chrome insets and diagnostics of the
// calling window, and the one floating chat window.
#include <gtest/gtest.h>

#include <regex>

#include "app/commands/command_harness.h"
#include "app/desktop/diag.h"
#include "app/desktop/floating_chat.h"
#include "platform/host/os_version.h"

namespace {

using platform::Json;
using test_support::CommandHarness;

TEST(Clipboard, TextGoesAndComesBackWhole) {
  CommandHarness h;
  // The harness gives each result as one text: "ok:" or "err:" followed by the JSON of the value.
  EXPECT_EQ(h.call("clipboard_read"), R"(ok:"")") << "an empty clipboard reads as the empty text";
  struct Case {
    std::string text;
    std::uint64_t bytes;
  };
  // bytes counts UTF-8 bytes, not characters: the second text has 6 for the two Chinese
  // characters, 4 for the fox, 5 for the word and 2 for the spaces, 17 in all. The third needs its
  // explicit length of 10, as the string would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"é", 2}, {"你好 🦊 emoji", 17}, {std::string("nul\0inside", 10), 10}, {"", 0},
  };
  for (const Case& c : cases) {
    const Json written{{"ok", true}, {"bytes", c.bytes}, {"backend", "gtk"}};
    EXPECT_EQ(h.call("clipboard_write", {{"text", c.text}}), "ok:" + written.dump());
    EXPECT_EQ(h.call("clipboard_read"), "ok:" + Json(c.text).dump());
  }
  // A value of the wrong type is refused with an error that names both the argument and the
  // command.
  EXPECT_EQ(h.call("clipboard_write", {{"text", 5}}),
            R"(err:"invalid args `text` for command `clipboard_write`: invalid type: integer, expected a string")");
}

TEST(Clipboard, FiftyMebibytesRoundTrip) {
  CommandHarness h;
  const std::string big(50 * 1024 * 1024, 'x');
  EXPECT_EQ(h.call("clipboard_write", {{"text", big}}), R"(ok:{"ok":true,"bytes":52428800,"backend":"gtk"})");
  // The five extra characters are "ok:" and the two quotes around the JSON string. The letter x
  // needs no escaping, so the rest matches the input's length, 52428800.
  EXPECT_EQ(h.call("clipboard_read").size(), big.size() + 5);
}

TEST(ChromeInsets, ZeroUnderTheDesktopsTitleBarAndFullScreenMeasured) {
  CommandHarness h;
  EXPECT_EQ(h.call("chrome_insets_get"), R"(ok:{"left":0.0,"top":0.0,"fullscreen":false})");
  // Only the fullscreen flag changes in the answer; the insets stay 0 with this geometry too.
  h.harness().place("main", platform::Geometry{{0, 0}, {1600, 1000}, 1.0, std::nullopt, true});
  EXPECT_EQ(h.call("chrome_insets_get"), R"(ok:{"left":0.0,"top":0.0,"fullscreen":true})");
}

TEST(Diagnostics, ReportTheWindowAndTheSystem) {
  CommandHarness h;
  // The scale factor is 2.0, yet the sizes are expected back as 2560 and 1660, so they are not
  // divided by it.
  h.harness().place("main", platform::Geometry{{10, 20}, {2560, 1660}, 2.0, std::nullopt, false});
  const std::string answer = h.call("diagnostics_get");
  ASSERT_TRUE(answer.starts_with("ok:")) << answer;
  const Json d = Json::parse(answer.substr(3));
  std::vector<std::string> keys;
  for (const auto& [key, value] : d.items()) keys.push_back(key);
  // The comparison covers the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "macosVersion", "macosArch", "titleBarStyle", "windowOuterWidth",
                                            "windowOuterHeight", "windowScaleFactor", "chromeInset", "fetchedAt"}));
  EXPECT_EQ(d["appVersion"], "0.5.48");
  EXPECT_EQ(d["windowOuterWidth"], 2560);
  EXPECT_EQ(d["windowOuterHeight"], 1660);
  EXPECT_EQ(d["windowScaleFactor"], 2.0);
  EXPECT_EQ(d["chromeInset"], (Json{{"left", 0.0}, {"top", 0.0}, {"fullscreen", false}}));
  // The system's name in parentheses is optional: "6.1.0" alone matches, and so does "6.1.0
  // (Debian GNU/Linux 12 (bookworm))". The key holds the host's version on Linux as well.
  EXPECT_TRUE(std::regex_match(d["macosVersion"].get<std::string>(), std::regex(R"(\d+\.\d+\.\d+( \(.+\))?)")))
      << d["macosVersion"];
  EXPECT_TRUE(std::regex_match(d["fetchedAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST(Diagnostics, TimeAndVersionTexts) {
  // 5 March 2031 07:08:09 UTC, and a clock before 1970.
  EXPECT_EQ(base::time::format_utc(base::time::TimePoint(std::chrono::seconds(1930460889))), "2031-03-05T07:08:09Z");
  CommandHarness h;
  auto window = h.harness().app().window("main");
  ASSERT_TRUE(window);
  // Five seconds before 1970 is clamped to the epoch instead of giving a date in 1969.
  EXPECT_EQ(app::diag::collect(**window, base::time::TimePoint(std::chrono::seconds(-5))).fetched_at,
            "1970-01-01T00:00:00Z");
  EXPECT_EQ(platform::host::describe(platform::host::OsVersion{6, 1, 0, "Debian GNU/Linux 12 (bookworm)"}),
            "6.1.0 (Debian GNU/Linux 12 (bookworm))");
  // An empty name drops the parentheses too, and with no version at all the text is empty.
  EXPECT_EQ(platform::host::describe(platform::host::OsVersion{6, 1, 0, ""}), "6.1.0");
  EXPECT_EQ(platform::host::describe(std::nullopt), "");
}

TEST(FloatingChat, OneWindowFocusedAgainAndOpenedAfresh) {
  CommandHarness h;
  EXPECT_EQ(h.call("floating_chat_open", {{"conversationId", "c-1"}}), "ok:null");
  const auto* first = h.harness().window("floating-chat");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->url.ends_with("index.html#floating-chat?conv=c-1")) << first->url;
  EXPECT_EQ(first->size, (platform::Size{400, 400}));
  EXPECT_EQ(first->record.min_size, (platform::Size{300, 300}));
  EXPECT_TRUE(first->record.always_on_top);
  EXPECT_TRUE(first->record.transparent);
  EXPECT_FALSE(first->record.decorations);
  EXPECT_TRUE(first->record.shadow);
  // The focus is checked only after the pending work of the event loop has run.
  h.harness().run_until_idle();
  EXPECT_TRUE(first->focused);

  EXPECT_EQ(h.call("floating_chat_open", {{"conversationId", "c-2"}}), "ok:null");
  // The second open succeeds but leaves the URL at c-1, so a new conversation id takes effect only
  // when a new window is created.
  EXPECT_TRUE(h.harness().window("floating-chat")->url.ends_with("conv=c-1")) << "the open window keeps its conversation";

  ASSERT_TRUE(h.harness().request_close("floating-chat"));
  EXPECT_FALSE(h.harness().exit_code().has_value()) << "closing it leaves the application running";
  EXPECT_EQ(h.call("floating_chat_open", {{"conversationId", "c-2"}}), "ok:null");
  // The window is looked up again because the earlier pointer belonged to the one that was closed.
  EXPECT_TRUE(h.harness().window("floating-chat")->url.ends_with("conv=c-2"));
  EXPECT_EQ(h.call("floating_chat_open", Json::object()),
            R"(err:"invalid args `conversationId` for command `floating_chat_open`: command floating_chat_open missing required key conversationId")");
}

TEST(FloatingChat, TheIdCannotReshapeTheHash) {
  EXPECT_EQ(app::floating_chat::window_record("").url, "index.html#floating-chat?conv=");
  // The characters &, = and # are percent-encoded as %26, %3D and %23, so the whole id remains the
  // value of conv. Left as they are, "b=1" would read as a second parameter.
  EXPECT_EQ(app::floating_chat::window_record("a&b=1#x").url, "index.html#floating-chat?conv=a%26b%3D1%23x");
}

}  // namespace
