// The settings and onboarding commands as the page calls them: argument keys, answers,
// and the file behind them.
#include <gtest/gtest.h>

#include "app/commands/command_harness.h"
#include "app/settings/settings_file.h"

namespace {

using platform::Json;
using test_support::CommandHarness;

// Reads the flag before and after completing the onboarding, then loads the settings file itself,
// so a flag kept only in memory would fail.
TEST(SettingsCommands, OnboardingAnswersTheBareFlag) {
  CommandHarness h;
  EXPECT_EQ(h.call("onboarding_get"), "ok:false");
  EXPECT_EQ(h.call("onboarding_complete", {{"ignored", 1}}), "ok:null");
  EXPECT_EQ(h.call("onboarding_get"), "ok:true");
  EXPECT_TRUE(app::settings::load_file(app::settings::settings_file(h.data_dir())).onboarded);
}

// Runs the steps in order on one harness, so each answer shows the state left by the steps before
// it. Reordering or dropping a step changes the expected answers that follow.
TEST(SettingsCommands, ChangesAnswerTheWholeSettings) {
  CommandHarness h;
  struct Step {
    std::string command;
    Json args;
    std::string answer;
  };
  // Adding /a a second time keeps the first entry and its label "A". An empty path, a null and a
  // missing key each clear the active path; /a is made active again before each of them, so the
  // null in the answer is a real change. Removing /a while it is active clears active_path as
  // well. The last three steps are refused for a missing label or a wrong type.
  const std::vector<Step> steps = {
      {"settings_add_binary", {{"path", "/a"}, {"label", "A"}},
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":null,"onboarded":false})"},
      {"settings_add_binary", {{"path", "/a"}, {"label", "other"}},
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":null,"onboarded":false})"},
      {"settings_set_active", {{"path", "/a"}},
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":"/a","onboarded":false})"},
      {"settings_set_active", {{"path", ""}},
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":null,"onboarded":false})"},
      {"settings_set_active", {{"path", "/a"}},
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":"/a","onboarded":false})"},
      {"settings_set_active", {{"path", nullptr}},
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":null,"onboarded":false})"},
      {"settings_set_active", {{"path", "/a"}},
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":"/a","onboarded":false})"},
      {"settings_set_active", Json::object(),
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":null,"onboarded":false})"},
      {"settings_set_active", {{"path", "/a"}},
       R"(ok:{"binaries":[{"path":"/a","label":"A","managed":false}],"active_path":"/a","onboarded":false})"},
      {"settings_remove_binary", {{"path", "/a"}}, R"(ok:{"binaries":[],"active_path":null,"onboarded":false})"},
      {"settings_add_binary", {{"path", "/b"}},
       R"(err:"invalid args `label` for command `settings_add_binary`: command settings_add_binary missing required key label")"},
      {"settings_remove_binary", {{"path", 7}},
       R"(err:"invalid args `path` for command `settings_remove_binary`: invalid type: integer, expected a string")"},
      {"settings_set_active", {{"path", true}},
       R"(err:"invalid args `path` for command `settings_set_active`: invalid type: boolean, expected a string")"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(h.call(step.command, step.args), step.answer) << step.command << " " << step.args.dump();
  }
  // The list was emptied before the refused steps, so the file must load as default settings; a
  // refused call that still wrote something would show here.
  EXPECT_EQ(app::settings::load_file(app::settings::settings_file(h.data_dir())), app::settings::Settings{})
      << "refused calls change nothing";
}

TEST(SettingsCommands, SettingsGetProbesWhatExists) {
  CommandHarness h;
  // The script prints its version only when the first argument is --version, so the version
  // expected below can come only from running it that way.
  const auto managed = h.scratch().write("com.kestrelonhub.app/bin/kestrelon",
                                         "#!/bin/sh\n[ \"$1\" = --version ] && echo 'kestrelon 0.5.48'\n", true);
  h.call("settings_add_binary", {{"path", "/nowhere/kestrelon"}, {"label", "gone"}});
  h.call("settings_set_active", {{"path", "/nowhere/kestrelon"}});
  // The managed binary comes first though no command added it. The missing one stays listed and
  // active, with exists false and a null version, so a vanished file does not lose the user's
  // choice.
  const Json expected = {
      {"managed_path", managed.string()},
      {"active_path", "/nowhere/kestrelon"},
      {"binaries",
       {{{"path", managed.string()}, {"label", "downloaded"}, {"managed", true}, {"exists", true},
         {"version", "kestrelon 0.5.48"}, {"is_active", false}},
        {{"path", "/nowhere/kestrelon"}, {"label", "gone"}, {"managed", false}, {"exists", false},
         {"version", nullptr}, {"is_active", true}}}}};
  // Compares dumped text, so the order of the binaries counts and not only their content.
  EXPECT_EQ(h.call("settings_get"), "ok:" + expected.dump());
}

}  // namespace
