// The real binary's agent-shell start and its transfer folder. Without a login the start
// fails, after the folder step: what that step leaves must hold even then.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"
#include "cli/tool_run.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

ToolRun start_without_login(const ScratchDir& home) {
  return run_tool({"agent-shell", "--foreground"}, std::nullopt, home.path());
}

TEST(AgentShellTransferFolder, AMissingFolderIsCreatedAndAnExistingOneKeepsItsMode) {
  ScratchDir home;
  const fs::path transfer = home.path() / "kestrelon-transfer";
  const ToolRun first = start_without_login(home);
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_THAT(first.err, HasSubstr("no CLI bundle"));
  ASSERT_TRUE(fs::is_directory(transfer));
  EXPECT_EQ(mode_of(transfer) & ~fs::perms(0755), fs::perms::none) << "no wider than 0755";

  fs::permissions(transfer, fs::perms(0700));
  const ToolRun again = start_without_login(home);
  EXPECT_THAT(again.err, HasSubstr("no CLI bundle"));
  EXPECT_EQ(mode_of(transfer), fs::perms(0700));
}

TEST(AgentShellTransferFolder, ALinkOutOfTheHomeFolderIsRefusedAndLeftAlone) {
  ScratchDir home;
  ScratchDir elsewhere;
  fs::permissions(elsewhere.path(), fs::perms(0700));
  const fs::path transfer = home.path() / "kestrelon-transfer";
  fs::create_directory_symlink(elsewhere.path(), transfer);

  const ToolRun run = start_without_login(home);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "error: transfer folder " + transfer.native() + " is a symbolic link to " +
                         elsewhere.path().native() + ", outside the home folder " + home.path().native() + "\n");
  EXPECT_EQ(mode_of(elsewhere.path()), fs::perms(0700));
  EXPECT_FALSE(fs::exists(home.path() / "state" / "cli-shell")) << "refused before the daemon's files";
}

TEST(AgentShellTransferFolder, ALinkInsideTheHomeFolderIsUsedAsItIs) {
  ScratchDir home;
  const fs::path real = home.path() / "shared" / "inbox";
  fs::create_directories(real);
  fs::permissions(real, fs::perms(0750));
  fs::create_directory_symlink(real, home.path() / "kestrelon-transfer");

  const ToolRun run = start_without_login(home);
  EXPECT_THAT(run.err, HasSubstr("no CLI bundle"));
  EXPECT_THAT(run.err, Not(HasSubstr("symbolic link")));
  EXPECT_EQ(mode_of(real), fs::perms(0750));
}

}  // namespace
}  // namespace tool::testing
