#include "cli/shell/confinement/writable_areas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"

namespace tool::shell {

void PrintTo(const WritableArea& area, std::ostream* os) {
  *os << area.path << (area.hidden_entries ? "" : " (but its hidden entries)");
}

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// What each write-list pattern opens to commands, in a tree of folders that exist.
TEST(WritableAreas, FollowTheWriteListAsFarAsTheFoldersExist) {
  tool::testing::ScratchDir scratch;
  const auto root = fs::canonical(scratch.path()).string();
  for (const char* folder : {"transfer", "proj/a/src", "proj/b/src", "proj/c", "docs", "real"}) {
    fs::create_directories(root + "/" + folder);
  }
  tool::testing::write_file(root + "/notes.txt", "n");
  tool::testing::write_file(root + "/proj/b.txt", "not a folder");
  fs::create_directory_symlink(root + "/real", root + "/linked");
  struct Case {
    std::vector<std::string> write_allow;
    std::vector<std::string> areas;  // below root
  };
  const Case cases[] = {
      {{}, {"/transfer"}},
      {{"/docs/*"}, {"/docs", "/transfer"}},                          // a wildcard last: its folder
      {{"/docs/*.md"}, {"/docs", "/transfer"}},
      {{"/proj/*/src/*"}, {"/proj/a/src", "/proj/b/src", "/transfer"}},  // folders matched, files not
      {{"/proj/[ab]/src/*"}, {"/proj/a/src", "/proj/b/src", "/transfer"}},
      {{"/notes.txt"}, {"/notes.txt", "/transfer"}},                  // an exact file: that file only
      {{"/docs"}, {"/transfer"}},                                     // an exact folder: nothing below it
      {{"/missing/*", "/proj/*/missing/*"}, {"/transfer"}},           // nothing made for what is missing
      {{"/linked/*"}, {"/real", "/transfer"}},                        // resolved
      {{"/*", "/docs/*"}, {""}},                                      // one area, none within another
      {{"relative/*", "/[bad/*"}, {"/transfer"}},                     // not a pattern of the gate's
  };
  for (const auto& c : cases) {
    std::vector<std::string> patterns;
    for (const auto& pattern : c.write_allow) patterns.push_back(pattern[0] == '/' ? root + pattern : pattern);
    std::vector<std::string> expected;
    for (const auto& area : c.areas) expected.push_back(root + area);
    std::vector<std::string> found;
    for (const auto& area : writable_areas(root + "/transfer", patterns)) found.push_back(area.path);
    EXPECT_EQ(found, expected) << ::testing::PrintToString(c.write_allow);
  }
  EXPECT_THAT(writable_areas("", {}), ElementsAre());
  EXPECT_THAT(writable_areas(root + "/nope", {}), ElementsAre());
}

// As in the shell, a wildcard matches a hidden name only where the pattern names the
// dot: "~/*" opens the home folder but for its hidden entries and all below them.
TEST(WritableAreas, AWildcardOpensHiddenEntriesOnlyWhereThePatternNamesTheDot) {
  tool::testing::ScratchDir scratch;
  const auto root = fs::canonical(scratch.path()).string();
  for (const char* folder : {"proj/.git", "proj/src", ".hidden/x", "shown/x"}) fs::create_directories(root + "/" + folder);
  struct Case {
    std::vector<std::string> write_allow;  // below root
    std::vector<WritableArea> areas;       // below root
  };
  const Case cases[] = {
      {{"/proj/*"}, {{"/proj", false}}},
      {{"/proj/*.txt"}, {{"/proj", false}}},
      {{"/proj/.*"}, {{"/proj", true}}},
      {{"/proj/*", "/proj/.*"}, {{"/proj", true}}},
      {{"/proj/*", "/proj/src/*"}, {{"/proj", false}}},
      {{"/proj/*", "/proj/.git/*"}, {{"/proj", false}, {"/proj/.git", false}}},
      {{"/*/x/*"}, {{"/shown/x", false}}},
      {{"/.*/x/*"}, {{"/.hidden/x", false}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> patterns;
    for (const auto& pattern : c.write_allow) patterns.push_back(root + pattern);
    std::vector<WritableArea> expected;
    for (const auto& area : c.areas) expected.push_back({root + area.path, area.hidden_entries});
    EXPECT_EQ(writable_areas("", patterns), expected) << ::testing::PrintToString(c.write_allow);
  }
  EXPECT_TRUE(area_holds({root, false}, {root + "/proj/.git"}));
  EXPECT_FALSE(area_holds({root + "/proj", false}, {root + "/proj/.git"}));
  EXPECT_FALSE(area_holds({root + "/proj", false}, {root + "/proj"}));
  EXPECT_TRUE(area_holds({root + "/proj"}, {root + "/proj", false}));
}

}  // namespace
}  // namespace tool::shell
