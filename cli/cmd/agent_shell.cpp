#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stop_token>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/url.h"
#include "cli/bridge/run_loop.h"
#include "cli/build_version.h"
#include "cli/cmd/commands.h"
#include "cli/config/paths.h"
#include "cli/config/public_server.h"
#include "cli/identity/identity_file.h"
#include "cli/runtime/daemon.h"
#include "cli/runtime/shutdown_signal.h"
#include "cli/shell/file_gate/transfer_dir.h"
#include "cli/update/daemon_update.h"

namespace tool::cmd {

namespace {

constexpr std::string_view kNotGranted =
    "this CLI bundle was not granted shell or file access.\n"
    "  Ask your agent for a new bundle — it runs `cli-login --enable-shell`\n"
    "  and/or `--enable-files` — then `kestrelon login <bundle>` and retry.";

// Short heartbeat and back-off intervals for tests: "<ping ms>,<silence ms>,<first wait ms>".
// Honoured only when the login's gateway is a loopback host, so it can never weaken a
// real connection.
constexpr const char* kTestTimingsVariable = "KESTRELON_BRIDGE_TEST_TIMINGS";
// Another bubblewrap program in place of the system's, for tests of a namespace that
// cannot be made; honoured for a loopback gateway only, so it cannot unconfine a real one.
constexpr const char* kTestBwrapVariable = "KESTRELON_BRIDGE_TEST_BWRAP";
// Small bounds for the agent's commands, for tests that reach them without straining the
// machine: "<processes>,<memory MiB>,<tmp MiB>,<shm MiB>"; loopback gateway only.
constexpr const char* kTestBoundsVariable = "KESTRELON_BRIDGE_TEST_BOUNDS";

bool loopback_gateway(const identity::Bundle& bundle) {
  const auto parts = base::url::parse(bundle.domain);
  return parts && base::url::is_loopback_host(parts->host);
}

// Each of `text`'s comma-separated numbers, all of them positive; none otherwise.
template <std::size_t N>
bool read_test_numbers(std::string_view text, std::int64_t (&values)[N]) {
  for (auto& value : values) {
    const auto comma = text.find(',');
    const auto piece = text.substr(0, comma);
    if (std::from_chars(piece.data(), piece.data() + piece.size(), value).ec != std::errc() || value <= 0) return false;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return true;
}

void apply_test_settings(const identity::Bundle& bundle, bridge::RunOptions& options) {
  if (!loopback_gateway(bundle)) return;
  if (const char* bwrap = std::getenv(kTestBwrapVariable); bwrap != nullptr && *bwrap != '\0') options.bwrap = bwrap;
  if (const char* text = std::getenv(kTestBoundsVariable); text != nullptr) {
    std::int64_t bounds[4] = {};
    constexpr std::uint64_t kMiB = 1 << 20;
    if (read_test_numbers(text, bounds)) {
      options.bounds = shell::CommandBounds{.tmp_bytes = static_cast<std::uint64_t>(bounds[2]) * kMiB,
                                            .shm_bytes = static_cast<std::uint64_t>(bounds[3]) * kMiB,
                                            .memory_bytes = static_cast<std::uint64_t>(bounds[1]) * kMiB,
                                            .processes = static_cast<std::uint64_t>(bounds[0])};
    }
  }
  const char* text = std::getenv(kTestTimingsVariable);
  if (text == nullptr || *text == '\0') return;
  std::int64_t values[3] = {};
  if (!read_test_numbers(text, values)) return;
  options.heartbeat.period = std::chrono::milliseconds(values[0]);
  options.heartbeat.silence_limit = std::chrono::milliseconds(values[1]);
  options.backoff.first = std::chrono::milliseconds(values[2]);
}

bool grants_shell_or_files(const identity::Bundle& bundle) {
  const auto granted = bundle.granted_capabilities();
  return std::ranges::find(granted, "shell") != granted.end() || std::ranges::find(granted, "files") != granted.end();
}

void self_update() {
  auto identity = identity::load_identity(config::identity_file());
  const std::string server =
      identity && !identity->domain.empty() ? identity->domain : config::public_chatroom_url();
  auto updated = update::maybe_update_and_reexec(server, update::UpdateEnvironment{.running_version =
                                                                                      std::string(build_version())});
  if (!updated) fmt::print(stderr, "agent-shell self-update: {} (continuing)\n", updated.error());
}

Result run_agent_shell(const Invocation& invocation) {
  auto identity = identity::load_identity(config::identity_file());
  if (identity && !grants_shell_or_files(*identity)) return std::unexpected(CommandError{std::string(kNotGranted)});
  const auto transfer = config::transfer_dir();
  if (const auto home = config::home_dir(); transfer && home) {
    if (auto prepared = shell::prepare_transfer_dir(*transfer, *home); !prepared)
      return std::unexpected(CommandError{std::move(prepared.error())});
  }
  const auto probe = runtime::probe_daemon(config::kAgentShellId);
  if (probe.state == runtime::DaemonState::running && probe.pid != ::getpid()) {
    return std::unexpected(CommandError{
        fmt::format("agent-shell already running (pid={}); stop with: kestrelon agent-shell-stop", probe.pid)});
  }
  if (!invocation.toggle("foreground") && !runtime::is_detached_child()) {
    const auto log = config::agent_log(config::kAgentShellId);
    auto child = runtime::daemonize(log);
    if (!child) return std::unexpected(CommandError{child.error().message});
    fmt::print("  ✓ agent-shell started (pid={})\n    log:  {}\n    stop: kestrelon agent-shell-stop\n", *child,
               log.native());
    return {};
  }
  auto lock = runtime::PidLock::acquire(config::kAgentShellId);
  if (!lock) return std::unexpected(CommandError{lock.error().message});

  std::stop_source stop;
  auto signals = runtime::ShutdownSignal::install([&stop] { stop.request_stop(); });
  if (!signals) return std::unexpected(CommandError{signals.error().message});

  bridge::RunOptions options{.transfer_dir = transfer ? transfer->string() : std::string(),
                             .yolo = invocation.toggle("yolo"),
                             .version = std::string(build_version()),
                             .update_hook = self_update};
  if (identity) apply_test_settings(*identity, options);
  auto ran = bridge::run_daemon(stop.get_token(), options);
  if (!ran) return std::unexpected(CommandError{ran.error()});
  return {};
}

}  // namespace

Command agent_shell_command() {
  return Command{
      .name = "agent-shell",
      .short_help = "Let your agent run shell commands + transfer files on THIS machine (daemonized by default).",
      .long_help =
          "Let your agent run shell commands + transfer files on THIS machine (daemonized by default).\n\n"
          "Holds a websocket open to your zelto so the agent's local_shell tool can run commands\n"
          "here. Every command passes the exec policy (exec-policy.toml in the policy folder);\n"
          "with no policy, everything is denied. Commands run in a mount namespace (bubblewrap)\n"
          "where the policy folder, the tool, its state and your credentials are read-only; where\n"
          "none can be made, commands are refused. File transfer, when your login was granted the\n"
          "files capability, is limited to the transfer folder unless a path is allow-listed in\n"
          "file-policy.toml or --yolo is given; built-in protected paths are always refused.\n"
          "Every enabled local tool server listed in mcp-servers.toml starts with the daemon and\n"
          "is offered to the agent over the same channel under the shell capability.\n\n"
          "Needs a login first. Runs as a single instance guarded by a pid file and its lock,\n"
          "detaches by default, and works on macOS and Linux.",
      .flags = {toggle_flag("foreground", "run attached to the terminal instead of daemonizing", 'f'),
                toggle_flag("yolo", "allow file transfer to/from ANY path (built-in protected paths still refused) "
                                    "and run commands outside the namespace")},
      .args = ArgRule::any(),
      .run = run_agent_shell,
  };
}

}  // namespace tool::cmd
