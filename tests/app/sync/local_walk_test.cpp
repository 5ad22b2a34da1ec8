// The local side of a push pass: which files the walk lists, and in what order.
#include "app/sync/local_walk.h"

#include <gtest/gtest.h>

#include "app/settings/scratch.h"

namespace app::sync {
namespace {

std::vector<std::string> walked_paths(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  for (const auto& file : walk_folder(root).files) paths.push_back(file.rel_path);
  return paths;
}

// The store keeps a folder's rows in this order, and a pass matches the two side by side.
TEST(LocalWalk, ListsFilesInPathOrderByteByByte) {
  test_support::TempFolder folder;
  // Made out of order, so the folders' own order is unlikely to be the one expected.
  for (const auto* rel : {"b/z.txt", "a0", "\xc3\xa9.txt", "a/b/c.txt", "a.txt", "B", "a/b.txt", "a/a", "b/y/x.txt"}) {
    folder.write(rel, "x");
  }
  EXPECT_EQ(walked_paths(folder.path()),
            (std::vector<std::string>{"B", "a.txt", "a/a", "a/b.txt", "a/b/c.txt", "a0", "b/y/x.txt", "b/z.txt",
                                      "\xc3\xa9.txt"}));
}

}  // namespace
}  // namespace app::sync
