/*
 * Lays out small fake git folders in a scratch directory and checks, path by path, whether
 * repository_config_reason refuses a path and in which words. The fixture builds the tree anew for
 * each test, and one table of relative paths and expected reason fragments drives a single loop.
 * The function gets only a path string, so for a path that does not exist yet the answer has to
 * come from its spelling and the folders around it.
 */
#include "cli/shell/file_gate/repository_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct RepoCase {
  std::string path;    // below the scratch folder
  std::string reason;  // part of the refusal; empty: allowed
};

// A work tree with its .git folder, a bare repository, folders that lack only refs/ to
// be one and hold a configuration or hooks, and one that lacks refs/ and holds none.
class RepositoryConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"work/.git/objects", "work/.git/refs/heads", "work/.git/hooks", "work/src",
                               "bare/objects", "bare/refs", "half/objects", "hooked/objects", "hooked/hooks", "plain/objects"}) {
      fs::create_directories(root / folder);
    }
    for (const char* file : {"work/.git/HEAD", "work/.git/config", "bare/HEAD", "bare/config", "half/HEAD",
                             "half/config", "hooked/HEAD", "hooked/hooks/post-receive", "plain/HEAD"}) {
      // Each file holds a mere "x", no valid HEAD or configuration, so the expected verdicts rest
      // on names and layout alone.
      tool::testing::write_file(root / file, "x");
    }
  }

  tool::testing::ScratchDir scratch;
  // Canonical because some expected reasons quote this path as text, and a scratch folder reached
  // through a link could be spelled differently in the refusal. It must stay declared after
  // scratch, which its initializer reads.
  fs::path root = fs::canonical(scratch.path());
};

TEST_F(RepositoryConfig, RefusesWhatGitObeysAndLeavesTheRest) {
  // A write to half/refs/heads/main would create the missing refs/ and so turn half into a
  // repository whose config git obeys; hooked is the same with hooks. The same write in plain also
  // completes a repository, but one with nothing in it to obey, so it is allowed.
  const std::vector<RepoCase> cases = {
      {"work/.git/config", "(.git/config)"},
      {"work/.GIT/Config", "(.git/config)"},
      {"work/.git/config.worktree", "(.git/config.worktree)"},
      {"work/.git/commondir", "(.git/commondir)"},
      {"work/.git/hooks/pre-commit", "(.git/hooks/)"},
      {"work/.git/hooks", "(.git/hooks/)"},
      {"work/.git/info/attributes", "(.git/info/)"},
      {"work/.git/modules/lib/config", "(.git/modules/)"},
      {"work/.git/modules/a/b/hooks/post-checkout", "(.git/modules/)"},
      {"work/.git/worktrees/w/commondir", "(.git/worktrees/)"},
      {"work/sub/.git", "(the .git entry)"},
      {"new/place/.git/config", "(.git/config)"},  // nothing of it exists yet
      {"bare/config", "(the repository " + (root / "bare").string() + "/config)"},
      {"bare/hooks/post-receive", "/hooks/)"},
      {"half/refs/heads/main", "(the repository " + (root / "half").string() + "/config)"},
      {"hooked/refs/heads/main", "(the repository " + (root / "hooked").string() + "/hooks/)"},
      {"work/.git/HEAD", ""},
      {"work/.git/objects/ab/cdef", ""},
      {"work/.git/refs/heads/main", ""},
      {"work/.git/index", ""},
      {"work/src/config", ""},
      {"work/.gitattributes", ""},
      {"work/.git.bak/config", ""},
      {"bare/refs/heads/main", ""},
      {"plain/refs/heads/main", ""},
  };
  for (const auto& c : cases) {
    const auto reason = repository_config_reason((root / c.path).string());
    // An empty expectation needs an exact comparison: HasSubstr("") matches any string and would
    // pass on a refusal too.
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "") << c.path;
    } else {
      EXPECT_THAT(reason, HasSubstr(c.reason)) << c.path;
    }
  }
}

}  // namespace
}  // namespace tool::shell
