#include "cli/shell/confinement/namespace_ground.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/scratch.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The file frames and the namespace read one table: a frame refuses what the namespace
// keeps from commands (masked: no read, no write; kept: no write), and reads what
// commands can read, whatever the lists say (here --yolo, which allows the rest).
TEST(NamespaceGround, FramesRefuseWhatTheNamespaceKeepsFromCommands) {
  tool::testing::ScratchDir scratch;
  const auto home = fs::canonical(scratch.path()).string();
  const tool::testing::ScopedEnv env({{"HOME", home},
                                      {"XDG_CONFIG_HOME", home + "/config"},
                                      {"KRCHATROOM_HOME", home + "/state"},
                                      {"XDG_DATA_HOME", std::nullopt}});
  const auto protect = ProtectedPaths::for_this_user();
  const auto ground = ground_for_this_user(protect, home);
  const FilePolicy gate(FilePolicyData{}, FileGateSetup{home + "/kestrelon-transfer", true, protect});
  for (const auto& entry : protected_home_entries()) {
    const auto path = home + "/" + std::string(entry.path);
    const auto read = gate.decide(path, FileAccess::read);
    const auto write = gate.decide(path, FileAccess::write);
    EXPECT_THAT(ground.kept, Contains(path));
    EXPECT_FALSE(write.allowed) << path;
    EXPECT_THAT(write.reason, HasSubstr("protected list")) << path;
    if (entry.protection == Protection::masked) {
      EXPECT_THAT(ground.masked, Contains(path));
      EXPECT_FALSE(read.allowed) << path;
      EXPECT_FALSE(gate.decide(path + "/below", FileAccess::read).allowed) << path;
    } else {
      EXPECT_THAT(ground.masked, Not(Contains(path)));
      EXPECT_TRUE(read.allowed) << path << ": " << read.reason;
    }
  }
  for (const auto& masked : ground.masked) {
    EXPECT_FALSE(gate.decide(masked, FileAccess::read).allowed) << masked;
  }
  for (const auto& kept : ground.kept) {
    EXPECT_FALSE(gate.decide(kept, FileAccess::write).allowed) << kept;
  }
  // Among them the folders the session and the tool keep to themselves.
  EXPECT_THAT(ground.masked, Contains(home + "/state"));
  EXPECT_THAT(ground.masked, Contains(home + "/config/kestrelon/mcp-servers.toml"));
  EXPECT_THAT(ground.kept, Contains(home + "/config/kestrelon"));
}

}  // namespace
}  // namespace tool::shell
