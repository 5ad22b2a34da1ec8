/*
 * Checks how write_allow entries turn into the list of folders that writable_folders() reports.
 * The fixture lays out a scratch home with real folders and two links and points HOME and two more
 * variables at it; its folders() helper then builds a FilePolicy from an allow list, a transfer
 * folder and the yolo flag. The tests compare whole vectors, so order and the dropping of
 * duplicates count as much as the paths.
 */
#include "cli/shell/file_gate/writable_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/scratch.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;
using tool::testing::ScopedEnv;
using tool::testing::ScratchDir;

// The folders come from the entries as the user writes them: "~" and $NAME expanded, cut
// at the first wildcard, links resolved.
class WritableFoldersTest : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared: home_ needs scratch_ and env_ needs
  // home_, so the declarations below must keep their order. home_ is canonical because results
  // come back with links resolved and are compared as text.
  WritableFoldersTest()
      : home_(fs::canonical(scratch_.path()).native()),
        env_({{"HOME", home_}, {"PROJECTS", home_ + "/projects"}, {"XDG_CONFIG_HOME", home_ + "/config"}}) {
    fs::create_directories(home_ + "/kestrelon-transfer");
    fs::create_directories(home_ + "/real/inner");
    fs::create_directory_symlink(home_ + "/real", home_ + "/linked");
    fs::create_symlink(home_ + "/real", home_ + "/kestrelon-transfer-link");
  }

  std::vector<std::string> folders(std::vector<std::string> write_allow, std::string transfer = "/kestrelon-transfer",
                                   bool yolo = false) const {
    // An empty transfer is passed on as empty; joined to home_ it would make the whole home the
    // transfer folder.
    const FilePolicy policy(FilePolicyData{{"~/read-only/*"}, std::move(write_allow)},
                            FileGateSetup{transfer.empty() ? "" : home_ + transfer, yolo, ProtectedPaths::for_this_user()});
    return policy.writable_folders();
  }

  ScratchDir scratch_;
  std::string home_;
  ScopedEnv env_;
};

TEST_F(WritableFoldersTest, EachEntryGivesItsFolderUpToTheFirstWildcard) {
  const std::string t = "~/kestrelon-transfer";
  const struct {
    std::vector<std::string> write_allow;
    std::vector<std::string> want;  // "~" stands for the scratch home
    std::string transfer = "/kestrelon-transfer";
  } cases[] = {
      {{}, {t}},
      {{}, {}, ""},
      {{"~/notes.txt", "~/docs/report.md"}, {t, "~/notes.txt", "~/docs/report.md"}},
      {{"~/docs/*.md", "~/docs/sub/*"}, {t, "~/docs", "~/docs/sub"}},
      {{"~/pro*/out/*", "~/a?c/x", "~/[ab]/x", "~/esc\\*/x"}, {t, "~"}},
      {{"$PROJECTS/*/build/*", "${PROJECTS}/x.txt"}, {t, "~/projects", "~/projects/x.txt"}},
      {{"~", "~/"}, {t, "~"}},
      {{"/*"}, {t, "/"}},
      {{"~/linked/*", "~/linked/inner/file"}, {t, "~/real", "~/real/inner/file"}},
      {{"~/linked/missing/*"}, {t, "~/real/missing"}},
      {{"~/docs/../docs//x/./*"}, {t, "~/docs/x"}},
      {{"~/kestrelon-transfer/*"}, {t}},
      {{"relative/*"}, {t, (fs::current_path() / "relative").native()}},  // as the gate reads it
      {{"~/x"}, {"~/real", "~/x"}, "/kestrelon-transfer-link"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> want;
    // Only a leading "~" is swapped, so "~/docs" becomes home_ + "/docs", while "/" and the
    // absolute path of the relative row pass unchanged.
    for (const auto& place : c.want) want.push_back(place.starts_with('~') ? home_ + place.substr(1) : place);
    EXPECT_EQ(folders(c.write_allow, c.transfer), want) << ::testing::PrintToString(c.write_allow) << " " << c.transfer;
  }
}

TEST_F(WritableFoldersTest, YoloOpensTheWholeTree) {
  // Neither the allowed folder nor the transfer folder is listed beside "/".
  EXPECT_EQ(folders({"~/docs/*"}, "/kestrelon-transfer", true), std::vector<std::string>{"/"});
}

}  // namespace
}  // namespace tool::shell
