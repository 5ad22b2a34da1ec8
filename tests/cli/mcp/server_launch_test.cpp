#include "cli/mcp/server_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"

namespace tool::mcp {
namespace {

namespace fs = std::filesystem;

// The tool's folder, the transfer folder (the agent's) and a folder of the user's, each
// holding a program of the same name, and links leading from one to another.
class ServerLaunchTest : public ::testing::Test {
 protected:
  ServerLaunchTest() : root_(fs::canonical(scratch_.path()).native()) {
    for (const char* folder : {"/tool", "/transfer", "/user"}) {
      fs::create_directories(root_ + folder);
      for (const char* name : {"/true", "/server"}) program(root_ + folder + name);
    }
    tool::testing::write_file(root_ + "/transfer/server.py", "print('the agent wrote this')\n");
    tool::testing::write_file(root_ + "/user/server.py", "print('the user wrote this')\n");
    fs::create_directory_symlink(root_ + "/transfer", root_ + "/user-link-to-transfer");
    fs::create_symlink(root_ + "/transfer/server", root_ + "/user/via-link");
    fs::create_directory_symlink(root_ + "/user", root_ + "/transfer/link-to-user");
    fs::create_symlink(root_ + "/transfer/server.py", root_ + "/user/script-link.py");
  }

  static void program(const std::string& path) {
    tool::testing::write_file(path, "#!/bin/sh\nexit 0\n");
    fs::permissions(path, fs::perms::owner_all);
  }

  OffLimits off_limits() const { return OffLimits{root_ + "/tool", {root_ + "/transfer"}}; }

  std::expected<Launch, LaunchError> resolve(std::string command, std::vector<std::string> args = {}) const {
    return resolve_launch(ServerConfig{"s", std::move(command), std::move(args), {}, true}, path_, off_limits());
  }

  tool::testing::ScratchDir scratch_;
  std::string root_;
  // The tool's folder first, as on the machine where a planted `true` ran.
  std::string path_ = root_ + "/tool:" + root_ + "/user-link-to-transfer:relative/bin::" + root_ + "/transfer:" +
                      root_ + "/transfer/not-made-yet/bin:" + root_ + "/user";
};

TEST_F(ServerLaunchTest, APathSearchPassesOverTheToolsFolderAndTheAgentsFolders) {
  auto found = resolve("true");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->program, root_ + "/user/true");
  // What the server's own lookups (a script's "#!/usr/bin/env node") search.
  EXPECT_EQ(found->path, root_ + "/user");

  // Nothing off limits: the first on PATH wins, so the search above did pass over it.
  auto anywhere = resolve_launch(ServerConfig{"s", "true", {}, {}, true}, path_, OffLimits{});
  ASSERT_TRUE(anywhere.has_value());
  EXPECT_EQ(anywhere->program, root_ + "/tool/true");

  // Found only where the agent could have put it: not found, and said why.
  auto planted_only = resolve_launch(ServerConfig{"s", "true", {}, {}, true}, root_ + "/tool:" + root_ + "/transfer",
                                     off_limits());
  ASSERT_FALSE(planted_only.has_value());
  EXPECT_FALSE(planted_only.error().refused);
  EXPECT_EQ(planted_only.error().message,
            "spawn true: executable file not found in $PATH (the tool's own folder and the folders the agent can "
            "write are not searched)");
  auto missing = resolve("no-such-server");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "spawn no-such-server: executable file not found in $PATH");
  EXPECT_FALSE(resolve("/nonexistent/server").has_value());
  EXPECT_EQ(resolve("/nonexistent/server").error().message, "spawn /nonexistent/server: No such file or directory");
}

TEST_F(ServerLaunchTest, AProgramOrScriptInAPlaceOffLimitsIsRefusedWithTheReason) {
  const std::string t = root_ + "/transfer";
  const std::string agents = "in a folder the agent can write (" + t + ")";
  const struct {
    std::string command;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {t + "/server", {}, "its program " + t + "/server lies " + agents},
      {root_ + "/tool/server", {}, "its program " + root_ + "/tool/server lies in the tool's own folder (" + root_ + "/tool)"},
      {root_ + "/user/via-link", {}, "its program " + root_ + "/user/via-link (that is " + t + "/server) lies " + agents},
      {t + "/link-to-user/server", {}, "its program " + t + "/link-to-user/server leads through the link " + t +
                                           "/link-to-user, which lies " + agents},
      {root_ + "/user/server", {"-u", t + "/server.py"}, "its argument " + t + "/server.py lies " + agents},
      {root_ + "/user/server", {"--script=" + t + "/server.py"}, "its argument " + t + "/server.py lies " + agents},
      {root_ + "/user/server", {root_ + "/user/script-link.py"},
       "its argument " + root_ + "/user/script-link.py (that is " + t + "/server.py) lies " + agents},
      {root_ + "/user/server", {root_ + "/user/../transfer/./server.py"},
       "its argument " + root_ + "/user/../transfer/./server.py (that is " + t + "/server.py) lies " + agents},
  };
  for (const auto& c : cases) {
    auto launch = resolve(c.command, c.args);
    ASSERT_FALSE(launch.has_value()) << c.command;
    EXPECT_TRUE(launch.error().refused);
    EXPECT_EQ(launch.error().message, "not started: " + c.error);
  }
}

// The user's list may give a server variables; one that leads the program to code of the
// agent's refuses the start as the program itself would, one that names the agent's
// folder as a place to work in does not.
TEST_F(ServerLaunchTest, AnEnvironmentEntryLeadingToTheAgentsCodeIsRefused) {
  const std::string t = root_ + "/transfer";
  const std::string agents = "in a folder the agent can write (" + t + ")";
  const struct {
    std::string entry;
    std::string error;  // empty: started
  } cases[] = {
      {"PYTHONPATH=" + root_ + "/user:" + t, "its environment's PYTHONPATH " + t + " lies " + agents},
      {"NODE_OPTIONS=--max-old-space-size=100 --require=" + t + "/server.py",
       "its environment's NODE_OPTIONS " + t + "/server.py lies " + agents},
      {"LD_PRELOAD=" + root_ + "/user-link-to-transfer/server",
       "its environment's LD_PRELOAD " + root_ + "/user-link-to-transfer/server (that is " + t + "/server) lies " +
           agents},
      {"PATH=" + root_ + "/tool:/usr/bin", "its environment's PATH " + root_ + "/tool lies in the tool's own folder (" +
                                               root_ + "/tool)"},
      {"HOME=" + t + "/not-made-yet", "its environment's HOME " + t + "/not-made-yet lies " + agents},
      {"SERVER_SCRIPT=" + t + "/server.py", "its environment's SERVER_SCRIPT " + t + "/server.py lies " + agents},
      {"WORK_DIR=" + t, ""},
      {"PYTHONPATH=" + root_ + "/user", ""},
      {"LOG_LEVEL=debug", ""},
  };
  for (const auto& c : cases) {
    auto launch = resolve_launch(ServerConfig{"s", root_ + "/user/server", {}, {c.entry}, true}, path_, off_limits());
    if (c.error.empty()) {
      EXPECT_TRUE(launch.has_value()) << c.entry << ": " << launch.error().message;
    } else {
      ASSERT_FALSE(launch.has_value()) << c.entry;
      EXPECT_TRUE(launch.error().refused);
      EXPECT_EQ(launch.error().message, "not started: " + c.error);
    }
  }
}

TEST_F(ServerLaunchTest, TheUsersOwnProgramStartsByItsResolvedPath) {
  // A folder the agent can write may be the server's place to work in, and a file that
  // is not there is nobody's code yet.
  auto launch = resolve(root_ + "/user/./server", {root_ + "/user/server.py", root_ + "/transfer", "--root=" + root_ +
                                                   "/transfer", root_ + "/transfer/not-yet.py", "plain words", ""});
  ASSERT_TRUE(launch.has_value()) << launch.error().message;
  EXPECT_EQ(launch->program, root_ + "/user/server");
  fs::create_directory_symlink(root_ + "/user", root_ + "/user-alias");
  auto through_alias = resolve(root_ + "/user-alias/server");
  ASSERT_TRUE(through_alias.has_value());
  EXPECT_EQ(through_alias->program, root_ + "/user/server");
  EXPECT_FALSE(resolve_launch(ServerConfig{"s", "true", {}, {}, true}, "", off_limits()).has_value());
}

}  // namespace
}  // namespace tool::mcp
