/*
 * Starts the built tool as a child process whose environment points it at the given home, and
 * turns the result into a ToolRun. The shorter run_tool forwards to the longer one with no extra
 * variables.
 */
#include "cli/tool_run.h"

#include <chrono>

#include "base/process.h"

namespace tool::testing {

ToolRun run_tool(const std::vector<std::string>& args, const std::optional<std::string>& stdin_text,
                 const std::string& home) {
  return run_tool(args, stdin_text, home, {});
}

ToolRun run_tool(const std::vector<std::string>& args, const std::optional<std::string>& stdin_text,
                 const std::string& home, const EnvList& env) {
  base::process::Command command{
      .program = KESTRELON_TOOL_BINARY,
      .args = args,
      .env = {{"HOME", home},
              {"KRCHATROOM_HOME", home + "/state"},
              {"XDG_CONFIG_HOME", home + "/config"},
              {"KESTRELON_DEV_SERVICE", ""},
              {"KRCHILD", ""}},
      .stdin_data = stdin_text,
  };
  for (const auto& [name, value] : env) {
    // The default goes first, so that a name stands in the list once and the child cannot pick up
    // the older value.
    std::erase_if(command.env, [&name](const auto& entry) { return entry.first == name; });
    command.env.emplace_back(name, value);
  }
  // Only a guard against a hung child; no test depends on how long a run takes.
  auto finished = base::process::run(command, {.time_limit = std::chrono::seconds(60)});
  if (!finished) return ToolRun{.err = "could not run the tool: " + finished.error().message};
  // A child ended by a signal reports 128 plus its number, as in a shell: signal 9 gives 137.
  return ToolRun{.exit_code = finished->status.signal == 0 ? finished->status.code : 128 + finished->status.signal,
                 .out = finished->stdout_bytes,
                 .err = finished->stderr_bytes};
}

}  // namespace tool::testing
