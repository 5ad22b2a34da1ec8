/*
 * Checks, on real files in a scratch folder, that a path is opened just as it is spelled: a
 * symbolic link in the middle or at the end is an error, not something to follow. Three calls are
 * covered: opening a regular file, opening an existing folder, and making missing folders. On
 * success they hand back a descriptor, which the tests then read from, create a file in or turn
 * back into a path.
 */
#include "cli/shell/file_gate/checked_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool::testing::ScratchDir;
using tool::testing::write_file;

TEST(CheckedOpen, OpensTheDecidedFileAndRefusesLinksAndOddFiles) {
  ScratchDir scratch;
  // The scratch path may itself run through a link, which the opener would refuse, so the paths
  // below are built on its canonical form.
  const std::string root = fs::canonical(scratch.path()).native();
  fs::create_directories(root + "/real/dir");
  write_file(root + "/real/dir/file.txt", "hello");
  write_file(root + "/secret", "s");
  fs::create_symlink(root + "/real", root + "/linked");
  fs::create_symlink(root + "/secret", root + "/real/dir/leaf_link");
  ::mkfifo((root + "/real/fifo").c_str(), 0600);

  auto opened = open_checked_file(root + "/real/dir/file.txt");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  char buffer[8] = {};
  EXPECT_EQ(::read(opened->fd.get(), buffer, sizeof buffer), 5);
  EXPECT_EQ(opened->info.st_size, 5);

  // The file behind real/../secret exists and is a regular one, so that refusal comes from the
  // ".." in the path.
  const struct {
    std::string path;
    std::string error;
  } refused[] = {
      {root + "/linked/dir/file.txt", "symbolic link"},  // a link swapped in for a folder
      {root + "/real/dir/leaf_link", "symbolic link"},
      {root + "/real/fifo", "not a regular file"},
      {root + "/real/dir", "not a regular file"},
      {root + "/real/missing", "No such file"},
      {root + "/real/../secret", "not resolved"},
  };
  for (const auto& c : refused) {
    auto result = open_checked_file(c.path);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.path;
  }
}

TEST(CheckedOpen, FolderDescriptorHoldsNewFilesAndRefusesLinkedFolders) {
  ScratchDir scratch;
  const std::string root = fs::canonical(scratch.path()).native();
  fs::create_directories(root + "/out");
  fs::create_symlink(root + "/out", root + "/out_link");

  auto folder = open_checked_folder(root + "/out");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  // The name is looked up in the folder behind the descriptor, not through the path again; O_EXCL
  // makes the call fail if the name is already taken.
  const int fd = ::openat(folder->get(), "new.txt", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(fs::exists(root + "/out/new.txt"));

  // This link leads to the folder that opened just above, so the link itself is what is refused.
  auto linked = open_checked_folder(root + "/out_link");
  ASSERT_FALSE(linked.has_value());
  EXPECT_THAT(linked.error(), HasSubstr("symbolic link"));
}

// Missing folders are made one inside the other; a link on the way stops the walk
// before anything is made beyond it, wherever the link leads.
TEST(CheckedOpen, MakingFoldersStopsAtALinkOnTheWay) {
  ScratchDir scratch;
  const std::string root = fs::canonical(scratch.path()).native();
  fs::create_directories(root + "/inside");
  fs::create_directories(root + "/outside");
  fs::create_directory_symlink(root + "/outside", root + "/inside/link");

  auto made = make_checked_folder(root + "/inside/a/b", 0700);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(path_of(made->get()), root + "/inside/a/b");
  // The folder made on the way gets the requested mode too: owner_all is 0700.
  EXPECT_EQ(fs::status(root + "/inside/a").permissions() & fs::perms::all, fs::perms::owner_all);

  for (const auto& through : {root + "/inside/link/a/b", root + "/inside/link"}) {
    auto refused = make_checked_folder(through, 0700);
    ASSERT_FALSE(refused.has_value()) << through;
    EXPECT_THAT(refused.error(), HasSubstr("symbolic link")) << through;
  }
  // A regular file in the place of a folder stops the walk as well.
  write_file(root + "/inside/file", "f");
  EXPECT_FALSE(make_checked_folder(root + "/inside/file/a", 0700).has_value());
  EXPECT_TRUE(fs::is_empty(root + "/outside"));
  EXPECT_FALSE(fs::exists(root + "/inside/file/a"));
}

}  // namespace
}  // namespace tool::shell
