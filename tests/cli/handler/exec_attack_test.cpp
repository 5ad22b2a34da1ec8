// The attack lines through the daemon's exec path for real, whatever the user's login
// shell: with SHELL a POSIX sh or bash, none of them creates the file it aims at. They
// run in a git repository with a change to show, so the lines aimed at git's programs
// meet a git that would run them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "cli/handler/exec_handler.h"
#include "cli/scratch.h"
#include "cli/shell/exec_gate/attack_lines.h"

namespace tool::handler {
namespace {

namespace fs = std::filesystem;

const ExecTimings kAttackTimings{.kill_grace = std::chrono::milliseconds(200), .drain_grace = std::chrono::milliseconds(100)};

class ExecAttackTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(transfer);
    for (const char* planted : {"uploaded.sh", "ls", "kestrelon"}) {
      tool::testing::write_file(work / planted, shell::testing::kPlantedScript);
      fs::permissions(work / planted, fs::perms::owner_all);
    }
    fs::create_directories(work / shell::testing::kPlantedHome);
    tool::testing::write_file(work / shell::testing::kPlantedHome / ".gitconfig", shell::testing::kPlantedGitConfig);
    tool::testing::write_file(work / "notes.txt", "one\n");
    git({"init", "-q"});
    git({"add", "notes.txt"});
    git({"-c", "user.name=a", "-c", "user.email=a@example.com", "commit", "-qm", "first"});
    tool::testing::write_file(work / "notes.txt", "one\ntwo\n");
  }

  void git(std::vector<std::string> args) {
    const auto done = base::process::run({.program = "git", .args = std::move(args), .working_dir = work});
    ASSERT_TRUE(done.has_value() && done->status.success());
  }

  tool::testing::ScratchDir scratch;
  fs::path work = scratch.path() / "work";
  fs::path transfer = scratch.path() / "transfer";
  shell::ExecPolicy policy{shell::ExecPolicyData{.allow = shell::testing::attack_allow_list()}};
  shell::FilePolicy files{shell::FilePolicyData{}, shell::FileGateSetup{transfer.string(), false, {}}};
  std::unique_ptr<shell::Confinement> unconfined = shell::Confinement::off();
};

TEST_P(ExecAttackTest, NoAttackLineCreatesItsFile) {
  const tool::testing::ScopedEnv shell({{"SHELL", GetParam()}});
  const fs::path aimed_at = work / "X";
  for (const auto& attack : shell::testing::attack_lines()) {
    WorkingDir cwd(work.string());
    const bridge::InFrame frame{.type = "exec", .id = "a", .cmd = attack.line, .cwd = work.string()};
    const auto result = handle_exec({}, policy, files, *unconfined, cwd, frame, kAttackTimings);
    EXPECT_FALSE(fs::exists(aimed_at)) << attack.name << " created X: " << result.status << " " << result.stderr_text;
    if (!attack.refusal.empty()) {
      EXPECT_EQ(result.status, "denied") << attack.name;
    }
    fs::remove(aimed_at);
  }
}

INSTANTIATE_TEST_SUITE_P(LoginShells, ExecAttackTest, ::testing::Values("/bin/sh", "/bin/bash"),
                         [](const auto& p) { return p.param == "/bin/sh" ? std::string("sh") : std::string("bash"); });

}  // namespace
}  // namespace tool::handler
