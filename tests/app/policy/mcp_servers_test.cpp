// mcp-servers.toml: the list the page edits, the file form the daemon reads, the count
// the status reports, and a hand-broken file that is shown empty and never overwritten.
#include "app/policy/mcp_servers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/commands/command_harness.h"
#include "app/settings/scratch.h"

namespace {

using platform::Json;
using test_support::read_text;

class McpServersCommands : public testing::Test {
 protected:
  std::filesystem::path file() const { return config_.path() / "kestrelon" / "mcp-servers.toml"; }
  test_support::TempFolder config_;
  test_support::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  test_support::CommandHarness h_;
};

TEST_F(McpServersCommands, AddReplaceEnableRemove) {
  EXPECT_EQ(h_.call("mcp_servers_get"), R"(ok:{"servers":[]})");
  // A missing file counts as no servers rather than as an error.
  EXPECT_EQ(app::policy::mcp::count_enabled(file()), 0u);
  EXPECT_EQ(h_.call("mcp_servers_add", {{"server", {{"id", "fs"}, {"command", "npx"}, {"args", {"-y", "server fs"}},
                                                    {"env", {"API_KEY=s3cret: x"}}, {"enabled", true}}}}),
            "ok:null");
  EXPECT_EQ(h_.call("mcp_servers_add", {{"server", {{"id", "db"}, {"command", "db-tool"}, {"enabled", false}}}}), "ok:null");
  // `-y` begins with a dash and the environment value contains a colon followed by a blank, so
  // both are quoted to read back as plain text; `server fs` needs no quotes. The `db` entry was
  // added without args or env and gets neither key.
  EXPECT_EQ(read_text(file()),
            "servers:\n- id: fs\n  command: npx\n  args:\n  - '-y'\n  - server fs\n  env:\n  - 'API_KEY=s3cret: x'\n"
            "  enabled: true\n- id: db\n  command: db-tool\n  enabled: false\n");
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "imported entries can hold keys";
  EXPECT_EQ(h_.call("mcp_servers_get"),
            R"(ok:{"servers":[{"id":"fs","command":"npx","args":["-y","server fs"],"env":["API_KEY=s3cret: x"],"enabled":true},)"
            R"({"id":"db","command":"db-tool","enabled":false}]})");
  EXPECT_EQ(app::policy::mcp::count_enabled(file()), 1u);

  // An existing id is replaced where it stands, so `fs` stays ahead of `db`. The new entry takes
  // over whole: the old args and env are gone, and a missing enabled flag means true.
  EXPECT_EQ(h_.call("mcp_servers_add", {{"server", {{"id", "fs"}, {"command", "fs2"}}}}), "ok:null");
  EXPECT_EQ(h_.call("mcp_servers_set_enabled", {{"id", "db"}, {"enabled", true}}), "ok:null");
  // An unknown id is accepted and changes nothing.
  EXPECT_EQ(h_.call("mcp_servers_set_enabled", {{"id", "nope"}, {"enabled", false}}), "ok:null");
  EXPECT_EQ(h_.call("mcp_servers_get"),
            R"(ok:{"servers":[{"id":"fs","command":"fs2","enabled":true},{"id":"db","command":"db-tool","enabled":true}]})");
  EXPECT_EQ(h_.call("mcp_servers_remove", {{"id", "fs"}}), "ok:null");
  EXPECT_EQ(h_.call("mcp_servers_remove", {{"id", "db"}}), "ok:null");
  EXPECT_EQ(read_text(file()), "{}\n");
}

TEST_F(McpServersCommands, RepeatedIdsChangeTheFirstAndRemoveAll) {
  // The first `x` has no flag and counts as enabled, while the second is switched off, so one
  // server is enabled at the start. The count reaches 0 only if the change lands on the first;
  // changing the second alone would leave it at 1.
  config_.write("kestrelon/mcp-servers.toml",
                "servers:\n  - id: x\n    command: one\n  - id: x\n    command: two\n    enabled: false\n");
  EXPECT_EQ(h_.call("mcp_servers_set_enabled", {{"id", "x"}, {"enabled", false}}), "ok:null");
  EXPECT_EQ(app::policy::mcp::count_enabled(file()), 0u);
  // Removing only one match would leave the other `x` in the list.
  EXPECT_EQ(h_.call("mcp_servers_remove", {{"id", "x"}}), "ok:null");
  EXPECT_EQ(h_.call("mcp_servers_get"), R"(ok:{"servers":[]})");
}

TEST_F(McpServersCommands, AnEntryWithoutCommandHidesTheListAndBlocksChanges) {
  // One entry without a command makes the whole file unreadable: `good` is not listed either. A
  // partial list would be risky, because saving it after a change would drop the broken entry the
  // user may still want to repair.
  const std::string hand = "servers:\n- id: good\n  command: ok\n- id: broken\n";
  config_.write("kestrelon/mcp-servers.toml", hand);
  EXPECT_EQ(h_.call("mcp_servers_get"), R"(ok:{"servers":[]})");
  // The 30 characters compared end where the detail text begins, so only the error's kind is
  // fixed.
  EXPECT_EQ(h_.call("mcp_servers_add", {{"server", {{"id", "n"}, {"command", "c"}}}}).substr(0, 30),
            R"(err:{"kind":"parse","detail":")");
  EXPECT_EQ(read_text(file()), hand);
}

TEST_F(McpServersCommands, ABadServerArgumentIsRefused) {
  // A server without a command fails while the argument is decoded. The error is therefore a plain
  // string naming the argument, not an object with a kind, and no file is created.
  const std::string refused = h_.call("mcp_servers_add", {{"server", {{"id", "n"}}}});
  EXPECT_TRUE(refused.starts_with("err:\"invalid args `server` for command `mcp_servers_add`")) << refused;
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
