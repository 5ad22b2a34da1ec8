// What the policy commands add must survive the line-based files and the terminal that
// lists them: control characters and giant entries are refused before any file is
// touched, while an entry that got into a file some other way can still be removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands/command_harness.h"
#include "app/policy/exec_policy.h"
#include "app/settings/scratch.h"

namespace {

using platform::Json;

// Exposes the folder instead of one file, since the tests look for three policy files in it.
class PolicyEntries : public testing::Test {
 protected:
  std::filesystem::path folder() const { return config_.path() / "kestrelon"; }
  test_support::TempFolder config_;
  test_support::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  test_support::CommandHarness h_;
};

TEST_F(PolicyEntries, ControlCharactersAndGiantEntriesAreRefusedBeforeAnyFile) {
  // 1 << 20 is 1,048,576 bytes, far beyond the 4096 allowed.
  const std::string huge(1 << 20, 'a');
  const auto server = [](std::string id, std::string command) {
    return Json{{"server", {{"id", std::move(id)}, {"command", std::move(command)}}}};
  };
  const auto path = [](std::string p) { return Json{{"path", std::move(p)}, {"read", true}, {"write", true}}; };
  const struct {
    const char* command;
    Json args;
    std::string detail;
  } cases[] = {
      {"exec_policy_add_allow", {{"pattern", std::string("ls\0-la", 6)}}, "a command rule cannot hold control characters (found \\x00)"},
      {"exec_policy_add_allow", {{"pattern", "ls \x1b[2J"}}, "a command rule cannot hold control characters (found \\x1b)"},
      {"exec_policy_add_deny", {{"pattern", "rm\r\ncurl"}}, "a command rule cannot hold control characters (found \\r)"},
      {"exec_policy_add_allow", {{"pattern", "ls \xc2\x9b" "2J"}}, "a command rule cannot hold control characters (found \\u009b)"},
      {"exec_policy_add_allow", {{"pattern", huge}}, "a command rule cannot be longer than 4096 bytes"},
      {"file_policy_add_path", path("/data/a\nb"), "a path cannot hold control characters (found \\n)"},
      {"file_policy_add_path", path("/data/\x1b]0;x\x07"), "a path cannot hold control characters (found \\x1b)"},
      {"file_policy_add_path", path("/data/" + huge), "a path cannot be longer than 4096 bytes"},
      {"mcp_servers_add", server("fs\r\nx", "npx"), "a tool-server id cannot hold control characters (found \\r)"},
      {"mcp_servers_add", server("fs", "npx\ttool"), "a tool-server command cannot hold control characters (found \\t)"},
      {"mcp_servers_add", server("fs", huge), "a tool-server command cannot be longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    // Building the expected text with dump() escapes the backslash in details such as `\x00` for
    // JSON, so the table can hold the message as a user would read it.
    const Json expected{{"kind", "parse"}, {"detail", c.detail}};
    EXPECT_EQ(h_.call(c.command, c.args), "err:" + expected.dump()) << c.detail;
  }
  // Checked before the accepted entries below, which do create files.
  EXPECT_FALSE(std::filesystem::exists(folder() / "exec-policy.toml"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "file-policy.toml"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "mcp-servers.toml"));

  // Quotes and text beyond ASCII are no control characters.
  EXPECT_EQ(h_.call("exec_policy_add_allow", {{"pattern", "/^grep -e \"é\" .*$/"}}), "ok:null");
  EXPECT_EQ(h_.call("file_policy_add_path", path("/data/Fotos é/*")), "ok:null");
}

TEST_F(PolicyEntries, AnEntryWrittenElsewhereCanStillBeRemoved) {
  const std::filesystem::path file = folder() / "exec-policy.toml";
  // Saving directly goes around the check the add command makes, which puts an escape character
  // into the file.
  ASSERT_TRUE(app::policy::exec::save(file, {.allow = {"ls\x1b[2J", "pwd"}, .deny = {}}));
  ASSERT_NE(h_.call("exec_policy_get").find(R"("allow":["ls\u001b[2J","pwd"])"), std::string::npos);
  // Removal matches the stored text and does not apply the rule for new entries; if it did, this
  // entry could not be taken out by command. `pwd` must remain.
  EXPECT_EQ(h_.call("exec_policy_remove_allow", {{"pattern", "ls\x1b[2J"}}), "ok:null");
  EXPECT_EQ(app::policy::exec::load(file).allow, std::vector<std::string>{"pwd"});
}

}  // namespace
