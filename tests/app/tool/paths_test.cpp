// Where the application's files and its tools are, from the environment it runs in.
#include "app/tool/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/settings/scratch.h"

namespace app::tool::paths {
namespace {

using test_support::ScopedEnv;
using test_support::TempFolder;

// An empty or relative XDG_DATA_HOME counts as unset and falls back to .local/share under HOME.
TEST(Paths, DataFolderFromTheEnvironment) {
  struct Case {
    std::optional<std::string> data_home;
    std::optional<std::string> home;
    std::optional<std::filesystem::path> expected;
  };
  const std::vector<Case> cases = {
      {"/xdg", "/home/u", "/xdg/com.kestrelonhub.app"},
      {std::nullopt, "/home/u", "/home/u/.local/share/com.kestrelonhub.app"},
      {"", "/home/u", "/home/u/.local/share/com.kestrelonhub.app"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.kestrelonhub.app"},
  };
  for (const Case& c : cases) {
    // Both variables are set anew for each row and held until the row ends, so the calls below see
    // exactly this pair.
    ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(data_dir(), c.expected) << c.data_home.value_or("(unset)");
    EXPECT_EQ(cli_bin_path(), *c.expected / "bin" / "kestrelon");
  }
}

// A link to a regular file is accepted, and the answer is the link's own path, not its target. A
// folder with the tool's name and a path that does not exist both give no value.
TEST(Paths, ShippedToolOnlyWhenARegularFile) {
  TempFolder scratch;
  const auto file = scratch.write("file/bin/kestrelon", "#!/bin/sh\n", true);
  std::filesystem::create_directories(scratch.path() / "folder" / "bin" / "kestrelon");
  std::filesystem::create_directories(scratch.path() / "link" / "bin");
  std::filesystem::create_symlink(file, scratch.path() / "link" / "bin" / "kestrelon");

  EXPECT_EQ(bundled_cli_path(scratch.path() / "file"), file);
  EXPECT_EQ(bundled_cli_path(scratch.path() / "link"), scratch.path() / "link" / "bin" / "kestrelon");
  EXPECT_EQ(bundled_cli_path(scratch.path() / "folder"), std::nullopt);
  EXPECT_EQ(bundled_cli_path(scratch.path() / "empty"), std::nullopt);
}

TEST(Paths, DataFolderIsMadeOwnerOnly) {
  TempFolder scratch;
  // Neither a nor b exists yet, so the call has to make the parents as well.
  const auto made = scratch.path() / "a" / "b" / "com.kestrelonhub.app";
  ASSERT_TRUE(create_data_dir(made).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  // The mask keeps the set-id and sticky bits too, so the mode must be 0700 and nothing more.
  EXPECT_EQ(info.st_mode & 07777, 0700);

  const auto existing = scratch.path() / "shared";
  // The mode is set explicitly afterwards because the one given at creation depends on the umask.
  std::filesystem::create_directory(existing);
  ::chmod(existing.c_str(), 0755);
  ASSERT_TRUE(create_data_dir(existing).has_value());
  ::stat(existing.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0755) << "an existing folder is left as it is";

  scratch.write("plain", "x");
  // A plain file where the folder should be is an error.
  EXPECT_FALSE(create_data_dir(scratch.path() / "plain").has_value());
}

}  // namespace
}  // namespace app::tool::paths
