// How the command namespace's git wrapper reads the words git was started with: which
// options place the repository, which subcommand runs, and whether that subcommand may
// start a program a repository's configuration names (a filter while it reads or
// writes the work tree, a diff or merge driver, an alias, a tool).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

struct GitInvocation {
  std::vector<std::string> args;       // for the real git, without the program name
  std::vector<std::string> placement;  // the global options that place the repository (-C …)
  // The subcommand may start a program the repository's configuration names: that
  // configuration is judged first.
  bool reads_programs = true;
  // An option that would let git read another repository's or another file's settings
  // than the ones judged (--git-dir, -c, …); empty when there is none.
  std::string unjudgeable;
};

// `name` is the name git was started by ("git", or "git-<subcommand>" as git's own
// helpers start it); `args` what followed.
GitInvocation read_git_invocation(std::string_view name, std::vector<std::string> args);

}  // namespace tool::shell
