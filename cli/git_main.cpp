// kestrelon-git: the tool's git wrapper (shell/confinement/git_wrapper.h) on its own. The
// command namespace puts it in every place of git, where it starts for each git a
// command runs; linked with only what the wrapper needs, it starts in a fraction of the
// tool's time (see git_programs.h for when the tool itself stands in).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/shell/confinement/git_wrapper.h"

int main(int argc, char** argv) {
  if (argc > 0 && tool::shell::started_as_git(argv[0])) {
    return tool::shell::run_git_wrapper(argv[0], std::vector<std::string>(argv + 1, argv + argc));
  }
  // Under its own name it only tells its version, by which the daemon knows it for its own.
  std::puts(KESTRELON_VERSION);
  return 0;
}
