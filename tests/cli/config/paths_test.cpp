/*
 * Checks which paths the environment variables lead to, how state folders are created, and which
 * folders count as agents. Each test sets the variables through a ScopedEnv and then calls the
 * path functions, which have to read them anew on every call because one process goes through
 * several settings. The path tests only compare text; the folder and list tests work on disk below
 * a scratch folder. There ensure_agent_dir() makes the folders, and a handler.yaml written
 * afterwards is what makes list_agents() report one.
 */
#include "cli/config/paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/scratch.h"

namespace tool::config {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;

// The mask drops the file type and keeps the set-id and sticky bits, so an unexpected one of those
// fails a comparison too. If stat fails, the test is marked failed and the zeroed struct gives
// mode 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(StatePaths, RootOverrideAndDefault) {
  // root is what state_root() returns, bob_dir what a join below it gives. They differ on purpose:
  // /tmp//q/./ comes back untouched as the root, while the agent folder below it is /tmp/q/bob.
  struct Case {
    std::optional<std::string> override_value;
    std::optional<std::string> home;
    std::string root;
    std::string bob_dir;
  };
  const std::vector<Case> cases = {
      {"/tmp/q/", "/home/u", "/tmp/q/", "/tmp/q/bob"},  // kept exactly as set; joins are cleaned
      {"/tmp//q/./", "/home/u", "/tmp//q/./", "/tmp/q/bob"},
      {"", "/home/u", "/home/u/.kestrelon/kr-chatroom", "/home/u/.kestrelon/kr-chatroom/bob"},  // empty is unset
      {std::nullopt, "/home/u/", "/home/u/.kestrelon/kr-chatroom", "/home/u/.kestrelon/kr-chatroom/bob"},
      {"rel/state", "/home/u", "rel/state", "rel/state/bob"},
  };
  for (const Case& test : cases) {
    ScopedEnv env({{std::string(kStateRootVariable), test.override_value}, {"HOME", test.home}});
    // The text is compared, not the paths: path equality goes element by element and would take a
    // doubled slash for a single one.
    EXPECT_EQ(state_root().native(), test.root);
    EXPECT_EQ(agent_dir("bob").native(), test.bob_dir);
  }
}

TEST(StatePaths, PerAgentAndRootFiles) {
  // The override ends in a slash, which must not be doubled in the joined paths.
  ScopedEnv env({{std::string(kStateRootVariable), "/s/"}});
  EXPECT_EQ(handler_yaml("a").native(), "/s/a/handler.yaml");
  EXPECT_EQ(rooms_dir("a").native(), "/s/a/rooms");
  EXPECT_EQ(room_file("a", "rm_1").native(), "/s/a/rooms/rm_1.json");
  // The shell's own id is handled like an agent's name and gets an ordinary agent folder.
  EXPECT_EQ(pid_file(kAgentShellId).native(), "/s/cli-shell/agent.pid");
  EXPECT_EQ(agent_log(kAgentShellId).native(), "/s/cli-shell/agent.log");
  EXPECT_EQ(sessions_dir("a").native(), "/s/a/sessions");
  EXPECT_EQ(identity_file().native(), "/s/identity.json");
  EXPECT_EQ(update_nudge_file().native(), "/s/.update-nudge");
}

TEST(StatePaths, ConfigFolderAndHomeFiles) {
  {
    // XDG_CONFIG_HOME moves the policy and server files only; the transfer folder and the machine
    // id stay below HOME.
    ScopedEnv env({{"XDG_CONFIG_HOME", "/x/cfg/"}, {"HOME", "/h"}});
    EXPECT_EQ(exec_policy_file().native(), "/x/cfg/kestrelon/exec-policy.toml");
    EXPECT_EQ(file_policy_file().native(), "/x/cfg/kestrelon/file-policy.toml");
    EXPECT_EQ(mcp_servers_file().native(), "/x/cfg/kestrelon/mcp-servers.toml");
    EXPECT_EQ(transfer_dir(), fs::path("/h/kestrelon-transfer"));
    EXPECT_EQ(machine_id_file(), fs::path("/h/.kestrelon/.machine-id"));
  }
  // An empty XDG_CONFIG_HOME counts as unset, so the config folder falls back to .config below
  // HOME.
  ScopedEnv env({{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}});
  EXPECT_EQ(config_root().native(), "/h/.config/kestrelon");
}

TEST(StateFolders, CreatedOwnerOnlyAndExistingLeftAlone) {
  ScratchDir scratch;
  const fs::path root = scratch.path() / "deep" / "state";
  ScopedEnv env({{std::string(kStateRootVariable), root.native()}});
  // This one call has to make the whole chain, including the parent above the state root, and each
  // new folder gets 0700.
  ASSERT_TRUE(ensure_agent_dir("bot").has_value());
  for (const fs::path& folder : {scratch.path() / "deep", root, agent_dir("bot"), rooms_dir("bot"), sessions_dir("bot")})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;

  // A mode changed by hand must survive: the second call succeeds and leaves 0750 instead of
  // tightening it to 0700.
  ASSERT_EQ(::chmod(agent_dir("bot").c_str(), 0750), 0);
  ASSERT_TRUE(ensure_agent_dir("bot").has_value());
  EXPECT_EQ(mode_of(agent_dir("bot")), 0750u);
}

TEST(StateFolders, AFileInTheWayIsAClearError) {
  ScratchDir scratch;
  testing::write_file(scratch.path() / "blocker", "x");
  // A plain file as parent makes the creation fail. The message names the folder that was wanted,
  // not the file in its way.
  const fs::path wanted = scratch.path() / "blocker" / "inner";
  auto made = make_private_dir(wanted);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message, "cannot create " + wanted.native() + ": Not a directory");
}

TEST(AgentList, OnlyFoldersWithAHandlerInNameOrder) {
  ScratchDir scratch;
  ScopedEnv env({{std::string(kStateRootVariable), scratch.path().native()}});
  // Made out of name order, so the sorted result cannot simply be the order of creation.
  for (const char* agent : {"zeta", "alpha", "mid"}) {
    ASSERT_TRUE(ensure_agent_dir(agent).has_value());
    testing::write_file(handler_yaml(agent), "backend: plain\n");
  }
  ASSERT_TRUE(ensure_agent_dir(kAgentShellId).has_value());      // no handler.yaml
  testing::write_file(scratch.path() / "identity.json", "{}");   // a plain file
  // The link leads to a folder that does have a handler.yaml; following it would list the same
  // agent twice under two names.
  fs::create_directory_symlink(agent_dir("alpha"), scratch.path() / "linked");

  auto agents = list_agents();
  ASSERT_TRUE(agents.has_value()) << agents.error().message;
  EXPECT_EQ(*agents, (std::vector<std::string>{"alpha", "mid", "zeta"}));
}

TEST(AgentList, MissingRootHasNoAgentsUnreadableRootFails) {
  ScratchDir scratch;
  {
    // A root that was never created is an empty list, not an error, unlike a root that exists but
    // cannot be read.
    ScopedEnv env({{std::string(kStateRootVariable), (scratch.path() / "absent").native()}});
    auto agents = list_agents();
    ASSERT_TRUE(agents.has_value());
    EXPECT_TRUE(agents->empty());
  }
  // A plain file where the root should be cannot be read as a folder, whoever runs this.
  testing::write_file(scratch.path() / "not-a-folder", "x");
  ScopedEnv env({{std::string(kStateRootVariable), (scratch.path() / "not-a-folder").native()}});
  auto agents = list_agents();
  ASSERT_FALSE(agents.has_value());
  EXPECT_EQ(agents.error().code, std::errc::not_a_directory);
}

}  // namespace
}  // namespace tool::config
