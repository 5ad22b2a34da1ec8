/*
 * Starts the polling daemon for one agent. The launching process validates the config, looks for a
 * daemon already running, spawns a detached child and returns. A foreground run or the detached
 * child passes the same checks, then takes the pid lock, tries a self-update, installs the
 * shutdown handler and polls until it is stopped. The lock must come before the update and the
 * polling, so that two processes do not do either for the same agent.
 */
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <stop_token>

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/service_hosts.h"
#include "cli/bot/agent_config.h"
#include "cli/bot/backends.h"
#include "cli/bot/poll_loop.h"
#include "cli/bot/resolve_agent.h"
#include "cli/bot/room_state.h"
#include "cli/build_version.h"
#include "cli/cmd/commands.h"
#include "cli/config/paths.h"
#include "cli/config/public_server.h"
#include "cli/runtime/daemon.h"
#include "cli/runtime/shutdown_signal.h"
#include "cli/update/daemon_update.h"

namespace tool::cmd {

namespace {

// A short poll interval for tests, in milliseconds. Honoured only while the service is
// the local stand-in, so it can never hammer the real one.
constexpr const char* kTestIntervalVariable = "KESTRELON_BOT_TEST_POLL_MS";

// Gives five seconds unless the test variable holds a usable number and a development service is
// set. With one set, "250" gives 250 ms, while "0", "-5", "abc" or a number too large for 64 bits
// falls back to five seconds.
std::chrono::milliseconds poll_interval() {
  const char* text = std::getenv(kTestIntervalVariable);
  if (text == nullptr || *text == '\0' || !base::dev_service_origin()) return std::chrono::seconds(5);
  std::int64_t value = 0;
  const std::string_view view(text);
  // Parsing stops at the first character that is not a digit and only the error code is tested, so
  // "250ms" also counts as 250.
  if (std::from_chars(view.data(), view.data() + view.size(), value).ec != std::errc() || value <= 0) {
    return std::chrono::seconds(5);
  }
  return std::chrono::milliseconds(value);
}

// Asks the server of the agent's first listed room, or the public one when there are no rooms or
// the list cannot be read. The rooms are read again on each call, so a room joined while the
// daemon runs is taken into account.
std::expected<void, std::string> update_once(std::string_view agent_id) {
  auto rooms = bot::list_rooms(agent_id);
  const std::string server = rooms && !rooms->empty() ? rooms->front().server : config::public_chatroom_url();
  return update::maybe_update_and_reexec(server,
                                         update::UpdateEnvironment{.running_version = std::string(build_version())});
}

Result run_run(const Invocation& invocation) {
  auto id = bot::resolve_agent(invocation.text("agent"));
  if (!id) return std::unexpected(CommandError{std::move(id.error())});
  auto agent = bot::load_config(*id);
  if (!agent) return std::unexpected(CommandError{agent.error().message});
  if (auto valid = bot::validate(*agent); !valid) return std::unexpected(CommandError{std::move(valid.error())});
  // A missing program is only a warning, so the daemon still starts. The check runs before
  // detaching, which puts the warning on the user's terminal.
  for (const auto& program : bot::programs_for_backend(agent->backend)) {
    if (!bot::look_path(program)) {
      fmt::print(stderr, "warning: {} not found in PATH — backend may fail\n", base::go::quote(program));
    }
  }
  // An early check that can name the pid and the stop command. It does not reserve anything: two
  // starts could both pass it, and the lock further down decides between them. A pid equal to this
  // process's own is not treated as a second daemon.
  const auto probe = runtime::probe_daemon(*id);
  if (probe.state == runtime::DaemonState::running && probe.pid != ::getpid()) {
    return std::unexpected(CommandError{fmt::format(
        "daemon for agent {} already running (pid={}); stop with: kestrelon stop --agent {}", base::go::quote(*id),
        probe.pid, *id)});
  }
  // The detached child must not take this branch, or it would spawn another child instead of
  // polling.
  if (!invocation.toggle("foreground") && !runtime::is_detached_child()) {
    const auto log = config::agent_log(*id);
    auto child = runtime::daemonize(log);
    if (!child) return std::unexpected(CommandError{child.error().message});
    fmt::print("  ✓ kestrelon daemon started for agent={} (pid={})\n    log:   {}\n    stop:  kestrelon stop --agent {}\n",
               *id, *child, log.native(), *id);
    return {};
  }
  // Taken by the process that will poll, not by the launcher, which has already returned. The
  // variable stays in scope until the function ends, so the lock covers the update and the whole
  // polling run.
  auto lock = runtime::PidLock::acquire(*id);
  if (!lock) return std::unexpected(CommandError{lock.error().message});
  // A failed update is reported and the current version carries on, so being offline does not
  // prevent a start.
  if (auto updated = update_once(*id); !updated) fmt::print(stderr, "self-update: {} (continuing)\n", updated.error());

  // Declared before the signal handler because the handler refers to it; locals are destroyed in
  // reverse order, so the handler goes first.
  std::stop_source stop;
  auto signals = runtime::ShutdownSignal::install([&stop] { stop.request_stop(); });
  if (!signals) return std::unexpected(CommandError{signals.error().message});
  // The hook captures its own copy of the id, so it does not depend on this function's locals.
  const std::string agent_id = *id;
  bot::PollSettings settings{.interval = poll_interval(), .update_hook = [agent_id] {
                               if (auto updated = update_once(agent_id); !updated) {
                                 fmt::print(stderr, "self-update: {}\n", updated.error());
                               }
                             }};
  // Holds the process here while it polls. The stop token is what a shutdown signal triggers, and
  // a return without an error ends the command successfully.
  if (auto polled = bot::poll_agent(stop.get_token(), *id, settings); !polled) {
    return std::unexpected(CommandError{std::move(polled.error())});
  }
  return {};
}

}  // namespace

// Extra arguments are accepted but run_run does not read them; the agent comes from --agent or
// from bot::resolve_agent when that is empty.
Command run_command() {
  return Command{
      .name = "run",
      .short_help = "Start the daemon for one agent (daemonized by default).",
      .long_help =
          "Start the daemon for one agent (daemonized by default).\n\n"
          "One background process per agent polls every joined room, hands new messages to the\n"
          "handler and posts the replies. It runs as a single instance per agent, guarded by a\n"
          "pid file and its lock; --foreground keeps it attached to the terminal for debugging.",
      .flags = {text_flag("agent", "which local agent to run (auto-detect if only one)"),
                toggle_flag("foreground", "run attached to the terminal instead of daemonizing", 'f')},
      .args = ArgRule::any(),
      .run = run_run,
  };
}

}  // namespace tool::cmd
