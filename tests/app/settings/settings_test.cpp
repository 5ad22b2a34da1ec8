// The settings record: its file text, what reading accepts, and the changes the
// settings commands make.
#include "app/settings/settings.h"

#include <gtest/gtest.h>

namespace app::settings {
namespace {

TEST(SettingsText, KeysInOrderTwoBlanksNoFinalLineEnd) {
  // An unset active path is written as null, not left out.
  EXPECT_EQ(to_file_text(Settings{}), "{\n  \"binaries\": [],\n  \"active_path\": null,\n  \"onboarded\": false\n}");
  const Settings full{{{"/opt/k", "mine", false}, {"/usr/bin/k", "system", true}}, "/opt/k", true};
  EXPECT_EQ(to_file_text(full),
            "{\n"
            "  \"binaries\": [\n"
            "    {\n      \"path\": \"/opt/k\",\n      \"label\": \"mine\",\n      \"managed\": false\n    },\n"
            "    {\n      \"path\": \"/usr/bin/k\",\n      \"label\": \"system\",\n      \"managed\": true\n    }\n"
            "  ],\n"
            "  \"active_path\": \"/opt/k\",\n"
            "  \"onboarded\": true\n"
            "}");
  // Reading back the written text must give an equal record, so a field added to one side must be
  // added to the other.
  EXPECT_EQ(parse_settings(to_file_text(full)), full);
}

TEST(SettingsText, Reading) {
  struct Case {
    std::string text;
    std::optional<Settings> expected;  // none: refused
  };
  // Unknown keys are skipped at either level, and missing top-level keys take their defaults. A
  // wrong type, a repeated key or an entry without "managed" refuses the whole text, even if the
  // rest is good. Null is accepted for active_path but not for binaries.
  const std::vector<Case> cases = {
      {"{}", Settings{}},
      {R"({"onboarded": true, "theme": {"deep": [1, {"x": 2}]}})", Settings{{}, std::nullopt, true}},
      {R"({"active_path": null, "binaries": [{"path": "/a", "label": "", "managed": true, "extra": 1}]})",
       Settings{{{"/a", "", true}}, std::nullopt, false}},
      {R"({"onboarded": true, "onboarded": false})", std::nullopt},
      {R"({"binaries": [{"path": "/a", "path": "/b", "label": "x", "managed": false}]})", std::nullopt},
      {R"({"binaries": [{"path": "/a", "label": "x"}], "onboarded": true})", std::nullopt},
      {R"({"onboarded": "yes"})", std::nullopt},
      {R"({"binaries": null})", std::nullopt},
      {R"({"active_path": 3})", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"onboarded": true)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = parse_settings(c.text);
    if (c.expected) {
      // error() may be called only when the read failed, hence the check before the message is
      // built.
      EXPECT_EQ(read, *c.expected) << c.text << (read ? "" : ": " + read.error());
    } else {
      EXPECT_FALSE(read.has_value()) << c.text;
    }
  }
}

TEST(SettingsChanges, AddSetRemove) {
  Settings s;
  add_binary(s, "/a", "first");
  add_binary(s, "/a", "second");  // registered already: nothing changes, not even the label
  // A label of blanks becomes "custom", while " spaced " is kept as given, blanks included.
  add_binary(s, "/b", "   ");
  add_binary(s, "/c", " spaced ");
  EXPECT_EQ(s.binaries, (std::vector<BinaryEntry>{{"/a", "first", false}, {"/b", "custom", false}, {"/c", " spaced ", false}}));

  struct Active {
    std::optional<std::string> given;
    std::optional<std::string> stored;
  };
  // set_active() does not ask that the path be registered: "/nowhere" is stored. The empty text
  // comes next, so it has a stored choice to clear and must leave none, not an empty path.
  for (const Active& c : std::vector<Active>{{"/nowhere", "/nowhere"}, {"", std::nullopt}, {std::nullopt, std::nullopt}}) {
    set_active(s, c.given);
    EXPECT_EQ(s.active_path, c.stored);
  }

  // Pushed directly because add_binary() ignores a path that is already there, and the removal
  // needs two entries with the same path.
  s.binaries.push_back({"/a", "again", true});
  set_active(s, "/a");
  remove_binary(s, "/a");  // every entry with the path, managed ones too, and the choice
  EXPECT_EQ(s.binaries, (std::vector<BinaryEntry>{{"/b", "custom", false}, {"/c", " spaced ", false}}));
  EXPECT_EQ(s.active_path, std::nullopt);
  // Removing "/c" must leave the choice of "/b" alone; the choice is cleared when its own path is
  // removed.
  set_active(s, "/b");
  remove_binary(s, "/c");
  EXPECT_EQ(s.active_path, "/b");
}

}  // namespace
}  // namespace app::settings
