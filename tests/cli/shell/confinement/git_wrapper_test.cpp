/*
 * Checks which repository settings are refused, how a git command line is read and which program
 * names count as git. The settings cases need a working git: `listed` passes each configuration
 * text through it, and the resulting listing is what refused_repository_setting and lists_setting
 * judge. The other tests hand names and arguments straight to the functions under test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/process.h"
#include "cli/shell/confinement/git_invocation.h"
#include "cli/shell/confinement/git_repository_settings.h"
#include "cli/shell/confinement/git_wrapper.h"

namespace tool::shell {
namespace {

// A configuration file as git's own parser lists it, which is what the judgement reads.
std::string listed(const std::string& config_text) {
  // "--file -" reads only the given text, so no user or system configuration mixes in, and
  // --no-includes lists include.path without opening the file it names. With --null each entry
  // ends in a NUL byte and a newline parts key from value.
  base::process::Command command{.program = "git", .args = {"config", "--no-includes", "--file", "-", "--list", "--null"}};
  command.stdin_data = config_text;
  // EXPECT rather than ASSERT, since the latter can't be used in a function that returns a value;
  // a git that didn't run yields an empty listing.
  const auto done = base::process::run(command);
  EXPECT_TRUE(done && done->status.success()) << config_text;
  return done ? done->stdout_bytes : std::string();
}

TEST(RepositorySettings, RefuseWhatCouldStartAProgramAndKeepWhatGitWritesItself) {
  struct Case {
    const char* config;
    // The name as git lists it, with section and key in lower case and the subsection as written.
    const char* refused;  // "" when every setting may stay
  };
  // A row such as [filter "x"] with clean = sh evil.sh is listed as "filter.x.clean", a newline
  // and the value, and the name comes back. Some names depend on the value: submodule.lib.update
  // may stay as "rebase" but is refused when it starts with "!". The row with diff.renames shows
  // that a harmless entry doesn't end the search.
  const Case cases[] = {
      // What git init, clone, a remote and a tracking branch write.
      {"[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = false\n\tlogallrefupdates = true\n"
       "[remote \"origin\"]\n\turl = https://example.com/r.git\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
       "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n[user]\n\tname = A\n",
       ""},
      // What the git guard overrules by value stays readable.
      {"[core]\n\tfsmonitor = ./evil.sh\n\thooksPath = hooks\n\tpager = evil\n\teditor = evil\n\tsshCommand = evil\n"
       "[credential]\n\thelper = evil\n[pager]\n\tlog = evil\n[gpg]\n\tprogram = evil\n",
       ""},
      {"[submodule \"lib\"]\n\turl = ../lib\n\tupdate = rebase\n", ""},
      {"[filter \"x\"]\n\tclean = sh evil.sh\n", "filter.x.clean"},
      {"[filter \"x\"]\n\trequired = true\n", "filter.x.required"},
      {"[diff \"x\"]\n\ttextconv = sh evil.sh\n", "diff.x.textconv"},
      {"[diff \"x\"]\n\tcommand = sh evil.sh\n", "diff.x.command"},
      {"[diff]\n\texternal = sh evil.sh\n", "diff.external"},
      {"[diff]\n\trenames = true\n[merge \"x\"]\n\tdriver = evil %A\n", "merge.x.driver"},
      {"[alias]\n\tst = !sh evil.sh\n", "alias.st"},
      {"[include]\n\tpath = /tmp/elsewhere\n", "include.path"},
      {"[includeIf \"gitdir:/\"]\n\tpath = /tmp/elsewhere\n", "includeif.gitdir:/.path"},
      {"[submodule \"lib\"]\n\tupdate = !sh evil.sh\n", "submodule.lib.update"},
      {"[remote \"origin\"]\n\turl = x\n\tvcs = evil\n", "remote.origin.vcs"},
      {"[remote \"origin\"]\n\tuploadpack = evil\n", "remote.origin.uploadpack"},
      {"[lfs \"customtransfer.x\"]\n\tpath = evil\n", "lfs.customtransfer.x.path"},
      {"[difftool \"x\"]\n\tcmd = evil\n", "difftool.x.cmd"},
      {"[man \"x\"]\n\tcmd = evil\n", "man.x.cmd"},
      {"[sequence]\n\teditor = evil\n", "sequence.editor"},
      // Names are read as git reads them, whatever their case or spelling.
      {"[FILTER \"x\"]\n\tClean = sh evil.sh\n", "filter.x.clean"},
      {"[Filter.x]\n\tclean = sh evil.sh\n", "filter.x.clean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused_repository_setting(listed(c.config)), c.refused) << c.config;
  }
  // 15 bytes are the 9 of the key, the newline and the 5 of "false", without the closing NUL. Such
  // a listing must be refused, not read as far as it goes.
  EXPECT_EQ(refused_repository_setting(std::string("core.bare\nfalse", 15)), "an unreadable setting")
      << "a listing cut short";
  // worktreeConfig has no "=", so git lists it as a bare key with no newline, and it must still be
  // found under its lower-case name.
  const auto listing = listed("[extensions]\n\tworktreeConfig\n[core]\n\tbare = false\n");
  EXPECT_TRUE(lists_setting(listing, "extensions.worktreeconfig"));
  EXPECT_FALSE(lists_setting(listing, "core.worktree"));
}

TEST(GitInvocation, TellsWhatMayStartAProgramAndWhatPlacesTheRepository) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Also true for a word that isn't a known command, since "st" could be an alias that starts
    // something.
    bool reads_programs;
    // The -C option and its folder, in the order given.
    std::vector<std::string> placement;
    // The offending option as written: "--git-dir=/elsewhere" comes back whole, while the two-word
    // form gives just "--git-dir". "" when there is none.
    const char* unjudgeable;
    // Differs from `args` only for the dashed names, where the command moves out of the program
    // name: git-submodule with "update" becomes "submodule", "update".
    std::vector<std::string> real_args;  // empty: as given
  };
  const Case cases[] = {
      {"git", {"status"}, true, {}, "", {}},
      {"git", {"-C", "sub", "--no-pager", "diff"}, true, {"-C", "sub"}, "", {}},
      {"git", {"config", "user.name", "A"}, false, {}, "", {}},
      {"git", {"-C", "x", "push", "-u", "origin", "b"}, false, {"-C", "x"}, "", {}},
      {"git", {"--version"}, false, {}, "", {}},
      {"git", {"--help", "log"}, true, {}, "", {}},
      {"git", {"st"}, true, {}, "", {}},  // an alias of the repository's
      {"git", {}, false, {}, "", {}},
      {"git", {"-c", "filter.x.clean=evil", "status"}, true, {}, "-c", {}},
      {"git", {"--git-dir=/elsewhere", "log"}, true, {}, "--git-dir=/elsewhere", {}},
      {"git", {"--git-dir", "/elsewhere", "log"}, true, {}, "--git-dir", {}},
      {"git", {"--frobnicate", "log"}, true, {}, "--frobnicate", {}},
      {"git-submodule", {"update"}, true, {}, "", {"submodule", "update"}},
      {"git-upload-pack", {"/r"}, true, {}, "", {"upload-pack", "/r"}},
      {"git-receive-pack", {"/r"}, true, {}, "", {"receive-pack", "/r"}},
  };
  for (const auto& c : cases) {
    const auto read = read_git_invocation(c.name, c.args);
    const auto label = std::string(c.name) + " " + ::testing::PrintToString(c.args);
    EXPECT_EQ(read.reads_programs, c.reads_programs) << label;
    EXPECT_EQ(read.placement, c.placement) << label;
    EXPECT_EQ(read.unjudgeable, c.unjudgeable) << label;
    EXPECT_EQ(read.args, c.real_args.empty() ? c.args : c.real_args) << label;
  }
}

// Only the last part of the path counts, and it must be "git" or "git-" followed by something. A
// folder called git doesn't make a program git, and neither does a bare "git-".
TEST(GitWrapper, IsStartedByGitsNamesOnly) {
  for (const char* name : {"git", "/usr/bin/git", "git-submodule", "/usr/lib/git-core/git-upload-pack"}) {
    EXPECT_TRUE(started_as_git(name)) << name;
  }
  for (const char* name : {"kestrelon", "/usr/bin/kestrelon", "git-", "gitk", "legit", "/opt/git/bin/kestrelon"}) {
    EXPECT_FALSE(started_as_git(name)) << name;
  }
}

}  // namespace
}  // namespace tool::shell
