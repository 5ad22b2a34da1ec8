/*
 * Finds the agent's log file and hands it to the tail program, which does the reading and
 * following. The file is checked first, so a missing log gives this command's own message instead
 * of tail's.
 */
#include <sys/stat.h>

#include <fmt/format.h>

#include "cli/bot/resolve_agent.h"
#include "cli/cmd/attached_program.h"
#include "cli/cmd/commands.h"
#include "cli/config/paths.h"

namespace tool::cmd {

namespace {

Result run_logs(const Invocation& invocation) {
  auto id = bot::resolve_agent(invocation.text("agent"));
  if (!id) return std::unexpected(CommandError{std::move(id.error())});
  const auto log = config::agent_log(*id);
  struct stat info {};
  if (::stat(log.c_str(), &info) != 0) return std::unexpected(CommandError{fmt::format("no log yet at {}", log.native())});
  std::vector<std::string> args = {"-n", std::to_string(invocation.integer("lines"))};
  if (invocation.toggle("follow")) args.emplace_back("-f");
  // After "--" the path is a file name even if it starts with a dash.
  args.emplace_back("--");
  args.push_back(log.native());
  if (auto tailed = run_attached("tail", args); !tailed) return std::unexpected(CommandError{std::move(tailed.error())});
  return {};
}

}  // namespace

Command logs_command() {
  return Command{
      .name = "logs",
      .short_help = "Tail the daemon log for an agent.",
      .flags = {text_flag("agent", "which agent (auto-detect if only one)"),
                toggle_flag("follow", "keep streaming as new lines arrive", 'f'),
                integer_flag("lines", "number of trailing lines to show first", 40, 'n')},
      .args = ArgRule::any(),
      .run = run_logs,
  };
}

}  // namespace tool::cmd
