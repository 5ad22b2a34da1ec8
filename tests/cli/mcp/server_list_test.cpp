#include "cli/mcp/server_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "cli/mcp/scripted_server.h"
#include "cli/scratch.h"

namespace tool::mcp {
namespace {

using ::testing::HasSubstr;

TEST(ServerList, ReadsEntriesAsTheDaemonKeepsThem) {
  auto servers = parse_server_list(R"(
other: ignored
servers:
  - id: "  files  "
    command: " /usr/bin/files-server "
    args: [" --root ", ""]
    env: ["A=1", "B= two "]
    unknown: yes
  - id: off
    command: x
    enabled: false
  - id: blank-command
    command: "   "
  - command: no-id
  - id: files
    command: second
)");
  ASSERT_TRUE(servers.has_value()) << servers.error();
  ASSERT_EQ(servers->size(), 3u);
  EXPECT_EQ((*servers)[0].id, "files");
  EXPECT_EQ((*servers)[0].command, "/usr/bin/files-server");
  EXPECT_EQ((*servers)[0].args, (std::vector<std::string>{" --root ", ""}));
  EXPECT_EQ((*servers)[0].env, (std::vector<std::string>{"A=1", "B= two "}));
  EXPECT_TRUE((*servers)[0].enabled);
  EXPECT_FALSE((*servers)[1].enabled);
  EXPECT_EQ((*servers)[2].command, "second");

  for (const char* empty : {"", "servers:\n", "servers: []\n", "other: 1\n"}) {
    auto none = parse_server_list(empty);
    ASSERT_TRUE(none.has_value()) << empty;
    EXPECT_TRUE(none->empty());
  }
}

TEST(ServerList, BadShapesAreErrors) {
  const struct {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"servers: {id: a}\n", "\"servers\" must be a list"},
      {"servers: [a]\n", "entry 1 must be a mapping"},
      {"servers:\n  - {id: a, command: b, args: c}\n", "\"args\" must be a list of texts"},
      {"servers:\n  - {id: a, command: b, enabled: maybe}\n", "must be true or false"},
      {"servers:\n  - {id: a, id: b, command: c}\n", "has \"id\" twice"},
      {"servers: [\n", "yaml: line"},
      {"- a\n", "expected a mapping"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_server_list(c.yaml);
    ASSERT_FALSE(parsed.has_value()) << c.yaml;
    EXPECT_THAT(parsed.error(), HasSubstr(c.error)) << c.yaml;
  }
}

TEST(ServerList, ReloadFollowsTheFileAndKeepsTheLastGoodList) {
  testing::CapturedLog log;
  tool::testing::ScratchDir dir;
  const auto file = dir.path() / "mcp-servers.toml";
  ServerList list(file);  // no file yet
  EXPECT_TRUE(list.enabled_servers().empty());

  tool::testing::write_file(file, "servers:\n  - {id: a, command: x}\n  - {id: b, command: y, enabled: false}\n");
  ASSERT_TRUE(list.maybe_reload().has_value());
  ASSERT_EQ(list.enabled_servers().size(), 1u);
  EXPECT_EQ(list.enabled_servers()[0].id, "a");

  tool::testing::write_file(file, "servers: [\n");
  struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), later, 0);
  EXPECT_FALSE(list.maybe_reload().has_value());
  EXPECT_FALSE(list.maybe_reload().has_value());
  EXPECT_EQ(log.count_containing("agent-shell: mcp-servers reload parse failed: yaml: line"), 2u);
  EXPECT_EQ(list.enabled_servers().size(), 1u);

  std::filesystem::remove(file);
  EXPECT_TRUE(list.maybe_reload().has_value());
  EXPECT_EQ(list.enabled_servers().size(), 1u);
}

}  // namespace
}  // namespace tool::mcp
