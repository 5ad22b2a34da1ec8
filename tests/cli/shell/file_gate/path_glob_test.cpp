#include "cli/shell/file_gate/path_glob.h"

#include <gtest/gtest.h>

namespace tool::shell {
namespace {

TEST(PathGlob, MatchesWholePathsWithoutCrossingSlashes) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"/home/u/docs/*", "/home/u/docs/a.txt", true},
      {"/home/u/docs/*", "/home/u/docs/sub/b.txt", false},
      {"/home/u/docs", "/home/u/docs/a.txt", false},
      {"/home/u/docs", "/home/u/docs", true},
      {"/a/*.txt", "/a/.txt", true},
      {"/a/*b*c", "/a/xbyc", true},
      {"/a/*b*c", "/a/xbyc/c", false},
      {"/a/*/c", "/a/b/c", true},
      {"/a/?", "/a/é", true},  // one character, two bytes
      {"/a/?", "/a/ab", false},
      {"/a?b", "/a/b", false},
      {"/a/[a-c]x", "/a/bx", true},
      {"/a/[^a-c]x", "/a/bx", false},
      {"/a/[^a-c]x", "/a/dx", true},
      {"/a/[]]", "/a/]", true},
      {"/a/\\*", "/a/*", true},
      {"/a/\\*", "/a/b", false},
      {"/a/[", "/a/[", false},    // malformed: matches nothing
      {"/a/[z-a]", "/a/b", false},
      {"/a/x\\", "/a/x\\", false},
      {"/a/*", "/a/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_matches(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
  }
}

TEST(PathGlob, ManyStarsAgainstALongNameStayFast) {
  // Backtracking over every split would not finish; the single-retry match does.
  const std::string pattern = "/a/" + std::string(30, '*') + "b";
  EXPECT_FALSE(glob_matches(pattern, "/a/" + std::string(4000, 'a')));
  EXPECT_TRUE(glob_matches("/a/*a*a*a*b", "/a/" + std::string(4000, 'a') + "b"));
}

}  // namespace
}  // namespace tool::shell
