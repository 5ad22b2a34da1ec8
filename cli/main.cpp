// kestrelon: the command-line tool.
#include <string>
#include <string_view>
#include <vector>

#include "cli/cmd/entry.h"
#include "cli/shell/confinement/confinement_launcher.h"
#include "cli/shell/confinement/git_wrapper.h"

int main(int argc, char** argv) {
  // Inside the agent shell's command namespace the tool is only the launcher.
  if (argc >= 2 && std::string_view(argv[1]) == tool::shell::kLauncherArgument) {
    return tool::shell::run_confinement_launcher(std::vector<std::string>(argv + 2, argv + argc));
  }
  // There the tool also stands in every place of git, and runs git under its watch.
  if (argc > 0 && tool::shell::started_as_git(argv[0])) {
    return tool::shell::run_git_wrapper(argv[0], std::vector<std::string>(argv + 1, argv + argc));
  }
  return tool::cmd::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
