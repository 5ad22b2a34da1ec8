/*
 * Builds the command tree, parses the words against it, then shows help, prints the version or
 * runs the chosen command. Parse errors, command errors and exceptions derived from std::exception
 * all end in report_failure, so they share one output form and status 1.
 */
#include "cli/cmd/entry.h"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "cli/build_version.h"
#include "cli/cmd/command_line.h"
#include "cli/cmd/help.h"
#include "cli/cmd/tree.h"

namespace tool::cmd {

namespace {

int report_failure(const std::string& message) {
  fmt::print(stderr, "error: {}\n", message);
  return 1;
}

int dispatch(const std::vector<std::string>& words) {
  // The tree must outlive the invocation, whose command() refers into it; the address comparison
  // with &root below depends on that.
  const Command root = command_tree();
  auto parsed = parse_command_line(root, words);
  if (!parsed) return report_failure(parsed.error().message);

  const Invocation& invocation = parsed->invocation;
  const Command& command = invocation.command();
  // A command without a run function has nothing to execute, so naming it alone prints its help
  // and succeeds.
  if (parsed->help || !command.run) {
    std::fputs(help_text(root, command, invocation.path()).c_str(), stdout);
    return 0;
  }
  if (&command == &root && invocation.toggle("version")) {
    fmt::print("{} version {}\n", root.name, build_version());
    return 0;
  }
  if (auto result = command.run(invocation); !result) return report_failure(result.error().message);
  return 0;
}

}  // namespace

int run_program(const std::vector<std::string>& words) {
  int status = 0;
  try {
    status = dispatch(words);
  } catch (const std::exception& error) {
    status = report_failure(error.what());
  }
  // Output that never reached its reader (a closed pipe, a full disk) is a failure too.
  if (std::fflush(stdout) != 0 && status == 0) status = report_failure("write standard output failed");
  return status;
}

}  // namespace tool::cmd
