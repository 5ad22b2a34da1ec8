#include "cli/shell/confinement/confinement_mounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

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
  const auto masked = plan_mounts(ground, {{root + "/home"}}, root + "/data/app/bin/kestrelon");
  EXPECT_THAT(masked.masked_folders, ElementsAre(root + "/data/app"));
  EXPECT_THAT(masked.unmasked, ElementsAre(root + "/data/app/bin/kestrelon"));
  EXPECT_THAT(masked.writable, ElementsAre(root + "/home"));
  EXPECT_THAT(masked.visible, Not(Contains(root + "/data/app/bin/kestrelon")));
}

// Where in `arguments` the bind `option path path` lies; npos when it is not there.
std::size_t bind_at(const std::vector<std::string>& arguments, const std::string& option, const std::string& path) {
  for (std::size_t i = 0; i + 2 < arguments.size(); ++i) {
    if (arguments[i] == option && arguments[i + 1] == path && arguments[i + 2] == path) return i;
  }
  return std::string::npos;
}

// A folder open but for its hidden entries: bound whole, they are bound back read-only
// over it (after it, and before what another area opens below them); entry by entry,
// where it holds a kept path, they are left out.
TEST(MountPlan, AFolderOpenButForItsHiddenEntriesKeepsThemReadOnly) {
  tool::testing::ScratchDir scratch;
  const auto root = fs::canonical(scratch.path()).string();
  for (const char* folder : {"proj/.git/hooks", "proj/src", "proj/.config/app", "home/.config", "home/work"}) {
    fs::create_directories(root + "/" + folder);
  }
  for (const char* file : {"proj/.envrc", "proj/src/.eslintrc", "home/.vimrc", "home/notes.txt"}) {
    tool::testing::write_file(root + "/" + file, "x");
  }
  fs::create_symlink(root + "/home", root + "/proj/.link");
  const NamespaceGround ground{.home = root + "/home", .kept = {root + "/home/.bashrc"}};
  const std::vector<WritableArea> areas{{root + "/home", false}, {root + "/proj", false}, {root + "/proj/.config/app"}};
  const auto plan = plan_mounts(ground, areas, root + "/home/work/kestrelon");
  EXPECT_THAT(plan.writable, ElementsAre(root + "/home/notes.txt", root + "/home/work", root + "/proj",
                                         root + "/proj/.config/app"));
  EXPECT_THAT(plan.held, ElementsAre(root + "/proj/.config", root + "/proj/.envrc", root + "/proj/.git"));

  const auto arguments = bwrap_arguments(plan, ground, {}, root + "/home/work/kestrelon", {});
  const auto proj = bind_at(arguments, "--bind", root + "/proj");
  const auto held = bind_at(arguments, "--ro-bind-try", root + "/proj/.config");
  const auto app = bind_at(arguments, "--bind", root + "/proj/.config/app");
  ASSERT_NE(app, std::string::npos);
  EXPECT_LT(proj, held);
  EXPECT_LT(held, app);

  // An area of its own stays open.
  const auto with_git = plan_mounts(ground, {{root + "/proj", false}, {root + "/proj/.git"}}, root + "/home/work/kestrelon");
  EXPECT_THAT(with_git.held, ElementsAre(root + "/proj/.config", root + "/proj/.envrc"));
}

// A masked place missing when the namespace is made gets an empty stand-in, so that its
// mask covers what appears there later; what is there already, even a link, stays.
TEST(MountPlan, StandInsAreMadeWhereAMaskedPlaceIsMissing) {
  tool::testing::ScratchDir scratch;
  const auto root = fs::canonical(scratch.path()).string();
  fs::create_symlink(root + "/elsewhere", root + "/.netrc");
  const NamespaceGround ground{.home = root,
                               .stand_ins = {{root + "/.aws", StandIn::folder},
                                             {root + "/.config/chromium", StandIn::folder},
                                             {root + "/.git-credentials", StandIn::file},
                                             {root + "/.netrc", StandIn::file}}};
  EXPECT_THAT(make_stand_ins(ground), ElementsAre());
  EXPECT_EQ(fs::status(root + "/.aws").permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_directory(root + "/.config/chromium"));
  EXPECT_EQ(fs::status(root + "/.git-credentials").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::file_size(root + "/.git-credentials"), 0u);
  EXPECT_TRUE(fs::is_symlink(root + "/.netrc"));
  EXPECT_FALSE(fs::exists(root + "/elsewhere"));

  fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  const NamespaceGround read_only{.home = root, .stand_ins = {{root + "/.gnupg", StandIn::folder}}};
  const auto failed = make_stand_ins(read_only);
  fs::permissions(root, fs::perms::owner_all);
  if (::geteuid() != 0) {
    EXPECT_THAT(failed, ElementsAre(::testing::HasSubstr(root + "/.gnupg")));
  }
}

}  // namespace
}  // namespace tool::shell
