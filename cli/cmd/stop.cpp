/*
 * Implements the stop command: it resolves the agent flag to one id and hands that to stop_daemon,
 * together with the texts for the two outcomes.
 */
#include <fmt/format.h>

#include "cli/bot/resolve_agent.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/daemon_stop.h"

namespace tool::cmd {

namespace {

Result run_stop(const Invocation& invocation) {
  auto id = bot::resolve_agent(invocation.text("agent"));
  // Without a single resolved id nothing is stopped; the resolver's message becomes the command's
  // error.
  if (!id) return std::unexpected(CommandError{std::move(id.error())});
  return stop_daemon(*id, {.no_pidfile = fmt::format("  · no pidfile for {}; nothing running", *id),
                           .stopped = fmt::format("  ✓ stopped agent={}", *id)});
}

}  // namespace

Command stop_command() {
  return Command{
      .name = "stop",
      .short_help = "Stop a running agent daemon (graceful SIGTERM, SIGKILL after 10s).",
      .flags = {text_flag("agent", "which agent to stop (auto-detect if only one)")},
      .args = ArgRule::any(),
      .run = run_stop,
  };
}

}  // namespace tool::cmd
