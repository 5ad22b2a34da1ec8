#include "cli/mcp/server_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/process.h"
#include "cli/scratch.h"

namespace tool::mcp {
namespace {

namespace fs = std::filesystem;

// The daemon's environment, as the server would inherit it.
shell::EnvLookup environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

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
    return resolve_launch(ServerConfig{"s", std::move(command), std::move(args), {}, true},
                          environment({{"PATH", path_}}), off_limits());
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
  auto anywhere = resolve_launch(ServerConfig{"s", "true", {}, {}, true}, environment({{"PATH", path_}}), OffLimits{});
  ASSERT_TRUE(anywhere.has_value());
  EXPECT_EQ(anywhere->program, root_ + "/tool/true");

  // Found only where the agent could have put it: not found, and said why.
  auto planted_only = resolve_launch(ServerConfig{"s", "true", {}, {}, true},
                                     environment({{"PATH", root_ + "/tool:" + root_ + "/transfer"}}), off_limits());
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
      // A folder Python runs by its __main__.py, or one the program works in: the two
      // cannot be told apart.
      {root_ + "/user/server", {t + "/mcpsrv"}, "its argument " + t + "/mcpsrv lies " + agents},
      {root_ + "/user/server", {"--root=" + t}, "its argument " + t + " lies " + agents},
      {root_ + "/user/server", {"--plugin=" + t + "/not-yet.py"}, "its argument " + t + "/not-yet.py lies " + agents},
      {root_ + "/user/server", {root_ + "/user-link-to-transfer"},
       "its argument " + root_ + "/user-link-to-transfer (that is " + t + ") lies " + agents},
  };
  fs::create_directory(t + "/mcpsrv");
  tool::testing::write_file(t + "/mcpsrv/__main__.py", "print('the agent wrote this')\n");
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
    auto launch = resolve_launch(ServerConfig{"s", root_ + "/user/server", {}, {c.entry}, true},
                                 environment({{"PATH", path_}}), off_limits());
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
  // A folder of the user's may be the server's place to work in.
  auto launch = resolve(root_ + "/user/./server", {root_ + "/user/server.py", root_ + "/user", "--root=" + root_ +
                                                   "/user", root_ + "/user/not-yet.py", "plain words", ""});
  ASSERT_TRUE(launch.has_value()) << launch.error().message;
  EXPECT_EQ(launch->program, root_ + "/user/server");
  fs::create_directory_symlink(root_ + "/user", root_ + "/user-alias");
  auto through_alias = resolve(root_ + "/user-alias/server");
  ASSERT_TRUE(through_alias.has_value());
  EXPECT_EQ(through_alias->program, root_ + "/user/server");
  EXPECT_FALSE(resolve_launch(ServerConfig{"s", "true", {}, {}, true}, environment({}), off_limits()).has_value());
}

// Relative commands and arguments are the server's, taken from the folder it starts in,
// never from the daemon's working folder, which may be the agent's.
TEST_F(ServerLaunchTest, RelativeArgumentsAreTakenFromTheFolderServersStartIn) {
  const auto daemon_folder = fs::current_path();
  fs::current_path(root_ + "/transfer");
  auto launch = resolve(root_ + "/user/server", {"server.py"});
  auto relative_program = resolve("./server");
  fs::current_path(daemon_folder);
  EXPECT_TRUE(launch.has_value()) << launch.error().message;
  ASSERT_FALSE(relative_program.has_value());
  EXPECT_EQ(relative_program.error().message, "spawn ./server: No such file or directory");
}

// A variable where programs look for code, inherited from the daemon's environment,
// counts as the entry's own would; the entry's own value takes its place.
TEST_F(ServerLaunchTest, AnInheritedVariableLeadingToTheAgentsCodeIsRefused) {
  const std::string t = root_ + "/transfer";
  const auto daemon = environment({{"PATH", path_}, {"PYTHONPATH", t}, {"HOME", t}});
  auto inherited = resolve_launch(ServerConfig{"s", root_ + "/user/server", {}, {}, true}, daemon, off_limits());
  ASSERT_FALSE(inherited.has_value());
  EXPECT_EQ(inherited.error().message,
            "not started: the daemon's environment's PYTHONPATH " + t + " lies in a folder the agent can write (" + t +
                ")");
  auto replaced = resolve_launch(ServerConfig{"s", root_ + "/user/server", {}, {"PYTHONPATH=" + root_ + "/user"}, true},
                                 daemon, off_limits());
  EXPECT_TRUE(replaced.has_value()) << replaced.error().message;
}

// Node looks for a module in node_modules beside its script and in every folder above
// it, and in the home's own module folders: one the agent can write refuses the server.
TEST_F(ServerLaunchTest, NodeIsRefusedWhereAModuleFolderItSearchesIsTheAgents) {
  const std::string home = root_ + "/home";
  const std::string srv = root_ + "/user/srv";
  fs::create_directories(home);
  fs::create_directories(srv);
  program(root_ + "/user/node");
  tool::testing::write_file(srv + "/server.js", "require('helper');\n");
  tool::testing::write_file(srv + "/tool.js", "#!/usr/bin/env -S node --no-warnings\nrequire('helper');\n");
  fs::permissions(srv + "/tool.js", fs::perms::owner_all);
  const auto daemon = environment({{"PATH", path_}, {"HOME", home}});
  const ServerConfig by_node{"s", root_ + "/user/node", {"--no-warnings", srv + "/server.js"}, {}, true};
  const ServerConfig by_shebang{"s", srv + "/tool.js", {}, {}, true};
  const ServerConfig not_node{"s", root_ + "/user/server", {srv + "/server.js"}, {}, true};
  const struct {
    std::string writable;  // beside the transfer folder
    const ServerConfig& config;
    std::string searched;  // the folder the refusal names; empty: started
  } cases[] = {
      {srv + "/node_modules", by_node, srv + "/node_modules"},
      {srv + "/node_modules/helper", by_node, srv + "/node_modules"},
      {root_ + "/node_modules", by_node, root_ + "/node_modules"},
      {home + "/.node_modules", by_node, home + "/.node_modules"},
      {home + "/.npm", by_node, home + "/.npm"},
      {srv + "/node_modules", by_shebang, srv + "/node_modules"},
      {srv + "/node_modules", not_node, ""},
      {root_ + "/user/other", by_node, ""},
  };
  for (const auto& c : cases) {
    const OffLimits places{root_ + "/tool", {root_ + "/transfer", c.writable}};
    auto launch = resolve_launch(c.config, daemon, places);
    if (c.searched.empty()) {
      EXPECT_TRUE(launch.has_value()) << c.writable << ": " << launch.error().message;
    } else {
      ASSERT_FALSE(launch.has_value()) << c.writable;
      EXPECT_TRUE(launch.error().refused);
      EXPECT_EQ(launch.error().message,
                "not started: Node loads modules from " + c.searched + ", which the agent can write");
    }
  }
  fs::create_directory_symlink(root_ + "/transfer", srv + "/node_modules");
  auto through_link = resolve_launch(by_node, daemon, off_limits());
  ASSERT_FALSE(through_link.has_value());
  EXPECT_EQ(through_link.error().message,
            "not started: Node loads modules from " + srv + "/node_modules, which the agent can write");
}

// Python imports from its script's folder before its own library (a json/ there is
// taken for the standard json): an entry there that leads where the agent can write
// refuses the server.
TEST_F(ServerLaunchTest, PythonIsRefusedWhereTheFolderItImportsFromFirstHoldsTheAgents) {
  const std::string t = root_ + "/transfer";
  const std::string srv = root_ + "/user/srv";
  fs::create_directories(srv + "/json");
  program(root_ + "/user/python3.12");
  tool::testing::write_file(srv + "/server.py", "import json\n");
  tool::testing::write_file(srv + "/tool", "#!/usr/bin/env python3\nimport json\n");
  fs::permissions(srv + "/tool", fs::perms::owner_all);
  const ServerConfig by_python{"s", root_ + "/user/python3.12", {"-u", srv + "/server.py"}, {}, true};
  const ServerConfig by_shebang{"s", srv + "/tool", {}, {}, true};
  const ServerConfig a_module{"s", root_ + "/user/python3.12", {"-Im", "json.tool", srv + "/server.py"}, {}, true};
  // A file the script reads is not the script: Python imports from the script's folder.
  const ServerConfig a_data_file{
      "s", root_ + "/user/python3.12", {"-X", "utf8", root_ + "/user/server.py", srv + "/server.py"}, {}, true};
  const auto refusal = "not started: Python imports modules from " + srv + ", where " + srv +
                       "/json is a place the agent can write";
  for (const auto* config : {&by_python, &by_shebang}) {
    auto launch = resolve_launch(*config, environment({}), OffLimits{root_ + "/tool", {t, srv + "/json"}});
    ASSERT_FALSE(launch.has_value()) << config->command;
    EXPECT_EQ(launch.error().message, refusal);
    EXPECT_TRUE(resolve_launch(*config, environment({}), off_limits()).has_value()) << config->command;
  }
  for (const auto* config : {&a_module, &a_data_file}) {
    auto launch = resolve_launch(*config, environment({}), OffLimits{root_ + "/tool", {t, srv + "/json"}});
    EXPECT_TRUE(launch.has_value()) << ::testing::PrintToString(config->args) << ": " << launch.error().message;
  }

  // Names no import can give are not modules.
  fs::create_directory_symlink(t, srv + "/agent-output");
  fs::create_symlink(t + "/server.py", srv + "/notes.txt");
  EXPECT_TRUE(resolve_launch(by_python, environment({}), off_limits()).has_value());
  fs::create_symlink(t + "/server.py", srv + "/helper.py");
  auto linked = resolve_launch(by_python, environment({}), off_limits());
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().message, "not started: Python imports modules from " + srv + ", where " + srv +
                                        "/helper.py is a place the agent can write");
}

// Python runs the .pth files of its user site at every start. Where the agent can
// write that site, the server's Python starts without it; elsewhere it keeps it.
TEST_F(ServerLaunchTest, PythonsUserSiteIsSwitchedOffWhereTheAgentCanWriteIt) {
  const std::string home = root_ + "/home";
  fs::create_directories(home);
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "";
  if (python.empty()) GTEST_SKIP() << "/usr/bin/python3 is needed";
  const auto site = base::process::run({.program = python,
                                        .args = {"-c", "import site; print(site.getusersitepackages())"},
                                        .env = {{"HOME", home}}, .unset_env = {"PYTHONUSERBASE"}});
  ASSERT_TRUE(site && site->status.success());
  const std::string user_site = site->stdout_bytes.substr(0, site->stdout_bytes.find('\n'));
  ASSERT_TRUE(user_site.starts_with(home + "/.local/")) << user_site;
  fs::create_directories(user_site);
  const std::string marker = root_ + "/pth-ran";
  tool::testing::write_file(user_site + "/agent.pth", "import os; open('" + marker + "', 'w').close()\n");

  const ServerConfig server{"s", python, {"-c", ""}, {}, true};
  const auto daemon = environment({{"PATH", path_}, {"HOME", home}});
  const auto run = [&](const Launch& launch) {
    base::process::Command command{.program = launch.program, .args = server.args, .env = {{"HOME", home}},
                                   .unset_env = {"PYTHONUSERBASE", "PYTHONNOUSERSITE"}};
    command.env.insert(command.env.end(), launch.env.begin(), launch.env.end());
    fs::remove(marker);
    const auto done = base::process::run(command);
    EXPECT_TRUE(done && done->status.success());
    return fs::exists(marker);
  };
  const struct {
    std::string writable;
    bool pth_runs;
  } cases[] = {
      {home + "/.local", false},
      {home, false},
      {user_site, false},
      {home + "/projects", true},
  };
  for (const auto& c : cases) {
    auto launch = resolve_launch(server, daemon, OffLimits{root_ + "/tool", {root_ + "/transfer", c.writable}});
    ASSERT_TRUE(launch.has_value()) << c.writable << ": " << launch.error().message;
    EXPECT_EQ(run(*launch), c.pth_runs) << c.writable;
  }
}

}  // namespace
}  // namespace tool::mcp
