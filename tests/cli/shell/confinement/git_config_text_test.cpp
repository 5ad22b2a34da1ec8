#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/shell/confinement/git_config_text.h"

namespace tool::shell {
namespace {

using namespace std::string_literals;

TEST(GitConfigText, ListsPlainTextsAsGitDoesAndLeavesTheRestToGit) {
  struct Case {
    std::string text;
    std::optional<std::string> listing;  // nothing: not ours to read
  };
  const Case cases[] = {
      {"", ""s},
      {"[core]\n\trepositoryformatversion = 0\n\tbare = false\n",
       "core.repositoryformatversion\n0\0core.bare\nfalse\0"s},
      // Names and keys lower-cased, the subsection kept, blanks around '=' and the value dropped.
      {"  [Remote \"Up-Stream\"]  \n  URL=git@host:a/b.git \t\n", "remote.Up-Stream.url\ngit@host:a/b.git\0"s},
      // A key without '=' is listed without a value; with '=' and nothing, with an empty one.
      {"[core]\n\tbare\n\tsparseCheckout =\n", "core.bare\0core.sparsecheckout\n\0"s},
      // Each blank inside a value becomes one space.
      {"[a]\nx = b \t c\n", "a.x\nb   c\0"s},
      {"# c\n; c\n[a.B]\nx=a=b", "a.b.x\na=b\0"s},
      // Git's parser reads these; ours leaves them to it.
      {"[core]\r\n\tbare = false\r\n", std::nullopt},
      {"[core]\n\teditor = \"vim\"\n", std::nullopt},
      {"[core]\n\tpager = less # c\n", std::nullopt},
      {"[core]\n\tpager = a\\\n b\n", std::nullopt},
      {"[a] x = 1\n", std::nullopt},
      {"[a \"\"]\nx = 1\n", std::nullopt},
      {"[a  \"b\"]\nx = 1\n", std::nullopt},
      {"[a \"b\\c\"]\nx = 1\n", std::nullopt},
      {"[user]\n\tname = J\xc3\xb6rg\n", std::nullopt},
      {"x = 1\n", std::nullopt},
      // And these git refuses.
      {"[a]\n-x = 1\n", std::nullopt},
      {"[a]\nx y\n", std::nullopt},
      {"[a\nx = 1\n", std::nullopt},
      {"[a]\nx = 1\0\n"s, std::nullopt},
  };
  for (const auto& [text, listing] : cases) EXPECT_EQ(plain_config_listing(text), listing) << text;
}

}  // namespace
}  // namespace tool::shell
