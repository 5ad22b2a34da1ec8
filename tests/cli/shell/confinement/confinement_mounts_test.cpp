#include "cli/shell/confinement/confinement_mounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The namespace's /tmp is its own: the launcher must stay in sight wherever it lies
// under the host's /tmp, also outside the home folder and inside a masked folder.
TEST(MountPlan, KeepsTheLauncherInSightWhereverItLies) {
  tool::testing::ScratchDir scratch;
  const auto root = fs::canonical(scratch.path()).string();
  ASSERT_TRUE(root.starts_with("/tmp/")) << "the scratch folder is not under /tmp: " << root;
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/data/app/bin");
  tool::testing::write_file(root + "/kestrelon", "tool");
  tool::testing::write_file(root + "/data/app/bin/kestrelon", "tool");
  NamespaceGround ground{.home = root + "/home", .kept = {root + "/data/app"}, .masked = {root + "/data/app"}};

  const auto outside_home = plan_mounts(ground, {}, root + "/kestrelon");
  EXPECT_THAT(outside_home.visible, ElementsAre(root + "/home", root + "/kestrelon"));

  ground.home = root;  // the data folder now lies in sight, so its mask is made
  const auto masked = plan_mounts(ground, {root + "/home"}, root + "/data/app/bin/kestrelon");
  EXPECT_THAT(masked.masked_folders, ElementsAre(root + "/data/app"));
  EXPECT_THAT(masked.unmasked, ElementsAre(root + "/data/app/bin/kestrelon"));
  EXPECT_THAT(masked.writable, ElementsAre(root + "/home"));
  EXPECT_THAT(masked.visible, Not(Contains(root + "/data/app/bin/kestrelon")));
}

}  // namespace
}  // namespace tool::shell
