#include "cli/shell/confinement/git_invocation.h"

#include <algorithm>
#include <array>

namespace tool::shell {

namespace {

// Subcommands that run no program a repository's configuration names: they write or
// read settings and references and speak to remotes through the transports the git
// guard holds. They may change the configuration themselves, which a judged copy
// would refuse them.
constexpr std::array<std::string_view, 9> kProgramFree{"init",  "clone", "config",    "remote", "branch",
                                                       "fetch", "push",  "ls-remote", "version"};

// Global options that only print where git's files lie, or its version.
constexpr std::array<std::string_view, 5> kPrinting{"--exec-path", "--html-path", "--man-path", "--info-path",
                                                    "--version"};

// Global options without a value that change nothing the judgement relies on.
constexpr std::array<std::string_view, 9> kPlain{"-p",  "--paginate", "-P", "--no-pager", "--no-replace-objects",
                                                 "--literal-pathspecs", "--glob-pathspecs", "--noglob-pathspecs",
                                                 "--icase-pathspecs"};

// Global options that take the next word as their value.
constexpr std::array<std::string_view, 5> kWithValue{"-c", "--git-dir", "--work-tree", "--config-env",
                                                     "--super-prefix"};

bool is_in(std::string_view word, auto const& list) { return std::ranges::find(list, word) != list.end(); }


}  // namespace

GitInvocation read_git_invocation(std::string_view name, std::vector<std::string> args) {
  GitInvocation invocation;
  if (name.starts_with("git-")) {
    args.insert(args.begin(), std::string(name.substr(4)));
    invocation.reads_programs = !is_in(args.front(), kProgramFree);
    invocation.args = std::move(args);
    return invocation;
  }
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (!word.starts_with('-')) break;
    if (word == "-C" && i + 1 < args.size()) {
      invocation.placement.insert(invocation.placement.end(), {args[i], args[i + 1]});
      ++i;
    } else if (word == "--namespace" && i + 1 < args.size()) {
      ++i;
    } else if (is_in(word, kPrinting)) {
      invocation.reads_programs = false;
      invocation.args = std::move(args);
      return invocation;
    } else if (word == "--help" || word == "-h") {
      break;  // git's help, which may start the viewer a configuration names
    } else if (!is_in(word, kPlain) && !word.starts_with("--namespace=") && !word.starts_with("--list-cmds=") &&
               word != "--no-optional-locks") {
      invocation.unjudgeable = std::string(word);
      if (is_in(word, kWithValue)) ++i;
    }
  }
  invocation.reads_programs = i < args.size() && !is_in(args[i], kProgramFree);
  invocation.args = std::move(args);
  return invocation;
}

}  // namespace tool::shell
