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
      {"/a/*.txt", "/a/x.txt", true},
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

// As in the shell, only a literal dot matches a name's leading dot: "~/*" leaves out
// the home folder's hidden entries and all below them.
TEST(PathGlob, WildcardsDoNotMatchANamesLeadingDot) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"/h/*", "/h/.xsessionrc", false},
      {"/h/*", "/h/notes.txt", true},
      {"/h/*.txt", "/h/.txt", false},
      {"/h/?bashrc", "/h/.bashrc", false},
      {"/h/[.]bashrc", "/h/.bashrc", false},
      {"/h/[^a]bashrc", "/h/.bashrc", false},
      {"/h/*/*", "/h/.config/nvim", false},
      {"/h/*/x", "/h/.local/x", false},
      {".*", ".git", true},
      {"*", ".git", false},
      {"/h/.*", "/h/.vimrc", true},
      {"/h/\\.*", "/h/.vimrc", true},
      {"/h/.config/myapp/*", "/h/.config/myapp/settings.json", true},
      {"/h/*", "/h/a.b", true},    // a dot past a name's start is any character
      {"/h/a*", "/h/a.b", true},
      {"/h/x/*", "/h/x/..", false},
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
