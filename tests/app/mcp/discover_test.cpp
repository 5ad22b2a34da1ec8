// Finding other clients' tool servers: what one file yields, the files in their order
// under a home folder, files that cannot be used skipped without hanging or losing the
// rest, and env values (keys) kept out of the log.
#include "app/mcp/discover.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/commands/command_harness.h"
#include "app/log_capture.h"
#include "app/settings/scratch.h"

namespace app::mcp {
namespace {

using test_support::ScopedEnv;
using test_support::TempFolder;

TEST(McpDiscover, WhatOneFileYields) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<DiscoveredMcpServer> expected;
  };
  // The label "L" comes back as the client of each entry. An entry needs a non-empty command, so
  // one with only a url, or one that is not an object, is dropped. In args, 5 and null vanish, but
  // an env member that is not text keeps its name with an empty value: PORT 5432 becomes "PORT=".
  // Byte order puts "B" before "a".
  const std::vector<Case> cases = {
      {"entries without a command are left out",
       R"({"mcpServers":{"web":{"url":"https://x"},"fs":{"command":"npx"},"none":{"command":""},"odd":7}})",
       {{"fs", "npx", {}, {}, "L"}}},
      {"args keep only texts, env members their text values",
       R"({"mcpServers":{"db":{"command":"db","args":["-p",5,"x",null],"env":{"PORT":5432,"KEY":"k1"}}}})",
       {{"db", "db", {"-p", "x"}, {"KEY=k1", "PORT="}, "L"}}},
      {"names in byte order", R"({"mcpServers":{"b":{"command":"1"},"B":{"command":"2"},"a":{"command":"3"}}})",
       {{"B", "2", {}, {}, "L"}, {"a", "3", {}, {}, "L"}, {"b", "1", {}, {}, "L"}}},
      {"mcp_servers when mcpServers is absent", R"({"mcp_servers":{"s":{"command":"c","args":"not a list"}}})",
       {{"s", "c", {}, {}, "L"}}},
  };
  for (const Case& c : cases) {
    const auto found = servers_in_config(c.text, "L");
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ(*found, c.expected) << c.name;
  }
  // These give an error, not an empty list, so a file without a usable server table can be told
  // from one with no servers. JSON with a comment in front counts as unreadable too.
  for (const std::string text : {R"({"servers":{"s":{"command":"c"}}})",
                                 R"({"mcpServers":[],"mcp_servers":{"s":{"command":"c"}}})",  // wrong type, no fallback
                                 "[]", "{\"mcpServers\":", "// comment\n{}"}) {
    EXPECT_FALSE(servers_in_config(text, "L")) << text;
  }
}

class McpDiscoverHome : public testing::Test {
 protected:
  TempFolder home_;
};

TEST_F(McpDiscoverHome, FilesInOrderAndUnusableOnesSkipped) {
  // The same server goes into two files and is expected twice, once per client: entries are not
  // merged by id. Its env value is the key searched for in the log below.
  const std::string same = R"({"mcpServers":{"fs":{"command":"npx","env":{"API_KEY":"sk-hidden-1"}}}})";
  home_.write(".cursor/mcp.json", same);
  home_.write(".vscode/mcp.json", same);
  home_.write(".claude.json", "{\"mcpServers\": {");                       // cut short
  home_.write(".claude/claude_config.json", "{\"mcpServers\":{\"x\":{\"command\":\"\xff\"}}}");  // not UTF-8
  std::filesystem::create_directories(home_.path() / ".codex" / "config.json");  // a folder
  // mkfifo does not create parent folders.
  std::filesystem::create_directories(home_.path() / ".config" / "Claude");
  // A pipe nobody writes to: opening it blocking would hang the call.
  ASSERT_EQ(::mkfifo((home_.path() / ".config/Claude/claude_desktop_config.json").c_str(), 0600), 0);
  // A good file that is read after the broken ones, which shows that the scan carries on past each
  // of them.
  home_.write(".chatgpt/mcp.json", R"({"mcpServers":{"last":{"command":"run"}}})");

  auto& log = test_support::LogCapture::instance();
  // The capture is shared by the whole test program, so events of earlier tests must go first.
  log.clear();
  const auto found = discover_in(home_.path());
  const std::vector<DiscoveredMcpServer> expected = {
      {"fs", "npx", {}, {"API_KEY=sk-hidden-1"}, "Cursor"},
      {"fs", "npx", {}, {"API_KEY=sk-hidden-1"}, "VS Code"},
      {"last", "run", {}, {}, "ChatGPT"},
  };
  EXPECT_EQ(found, expected);

  std::vector<std::string> skipped;
  // Makes two checks in one pass: no text field at any level may contain the key, and the skip
  // events are gathered in the order they were logged.
  for (const auto& event : log.events("kestrelon_app_lib::mcp")) {
    for (const auto& [key, value] : event.fields) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        EXPECT_EQ(text->find("sk-hidden"), std::string::npos) << "logged a key under " << key;
      }
    }
    // field() gives nullopt when the key is absent, which equals no value, so events without an
    // outcome are passed over.
    if (event.level == base::log::Level::Info && event.field("outcome") == test_support::CapturedValue(std::string("skipped"))) {
      // Cuts the home folder and the slash after it, so the expected texts do not depend on the
      // temporary folder's name.
      skipped.push_back(std::get<std::string>(*event.field("file")).substr(home_.path().string().size() + 1) + ": " +
                        std::get<std::string>(*event.field("reason")));
    }
  }
  // The order is compared as well. It is the order in which the files are visited, not the one in
  // which the test created them.
  EXPECT_EQ(skipped, (std::vector<std::string>{".config/Claude/claude_desktop_config.json: not a regular file",
                                               ".claude.json: not JSON", ".claude/claude_config.json: not UTF-8",
                                               ".codex/config.json: not a regular file"}));
}

TEST(McpDiscoverCommand, ReadsUnderHomeAndAnswersEmptyWithoutOne) {
  TempFolder home;
  home.write(".config/opencode/mcp.json", R"({"mcpServers":{"o":{"command":"oc","args":["a"]}}})");
  test_support::CommandHarness h;
  {
    ScopedEnv home_env("HOME", home.path().string());
    EXPECT_EQ(h.call("mcp_discover"), R"(ok:[{"id":"o","command":"oc","args":["a"],"env":[],"client":"OpenCode"}])");
  }
  // Without HOME there is nowhere to look, and the command answers with an empty list instead of
  // an error.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(h.call("mcp_discover"), "ok:[]");
}

}  // namespace
}  // namespace app::mcp
