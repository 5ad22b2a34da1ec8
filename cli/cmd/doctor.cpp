/*
 * Runs diagnostic checks in a fixed order, gathers each outcome as a Check and prints the list at
 * the end. A failed check does not stop the ones after it, except that agent_checks gives up on an
 * agent whose id or config is unusable. The checks cover the state folder, bash, each agent's
 * config and backend programs, the server and recorded daemon pids. A single failure makes the
 * whole command fail.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "cli/bot/agent_config.h"
#include "cli/bot/agent_id.h"
#include "cli/bot/backends.h"
#include "cli/bot/chatroom_client.h"
#include "cli/cmd/commands.h"
#include "cli/config/paths.h"
#include "cli/config/public_server.h"
#include "cli/runtime/daemon.h"

namespace tool::cmd {

namespace {

using namespace std::chrono_literals;

struct Check {
  std::string name;
  bool passed = false;
  // Printed after the name when not empty: passed checks leave it empty, failed ones hold the
  // reason or the command that helps.
  std::string message;
};

// Returns an empty string on success and the reason otherwise. A real file is created, written and
// removed, since permission bits alone would not reveal a full disk.
std::string test_writable(const std::filesystem::path& root) {
  if (root.empty()) return "empty home path";
  if (auto made = config::make_private_dir(root); !made) return made.error().message;
  const auto probe = root / ".kestrelon-probe";
  // O_TRUNC accepts a probe file left by an earlier run. O_NOFOLLOW makes the open fail if the
  // name is a symbolic link, so the link's target is not truncated.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fmt::format("open {}: {}", probe.native(), std::strerror(errno));
  const bool wrote = ::write(fd, "ok\n", 3) == 3;
  // Kept here because close and remove may overwrite errno before the write error is reported.
  const int saved = errno;
  ::close(fd);
  std::error_code removed;
  std::filesystem::remove(probe, removed);
  if (!wrote) return fmt::format("write {}: {}", probe.native(), std::strerror(saved));
  if (removed) return fmt::format("remove {}: {}", probe.native(), removed.message());
  return {};
}

Check program_check(std::string name, const std::string& program) {
  auto found = bot::look_path(program);
  return Check{std::move(name), found.has_value(), found ? std::string() : found.error()};
}

// Each step relies on the one before: the id must be well formed before its config is loaded, and
// the config valid before its backend name picks the programs to look for. The first of these
// steps to fail adds one entry and returns, so one cause does not show up as several failures.
void agent_checks(const std::string& id, std::vector<Check>& checks) {
  if (!bot::is_agent_id(id)) {
    checks.push_back({fmt::format("[{}] agent id format", id), false,
                      "legacy format — run: kestrelon byoa remove " + id + " --force && kestrelon byoa add"});
    return;
  }
  auto agent = bot::load_config(id);
  if (!agent) {
    checks.push_back({fmt::format("[{}] handler.yaml parses", id), false, agent.error().message});
    return;
  }
  if (auto valid = bot::validate(*agent); !valid) {
    checks.push_back({fmt::format("[{}] handler.yaml valid", id), false, valid.error()});
    return;
  }
  checks.push_back({fmt::format("[{}] handler.yaml valid", id), true, ""});
  for (const auto& program : bot::programs_for_backend(agent->backend)) {
    checks.push_back(program_check(fmt::format("[{}] PATH has {} (for backend={})", id, program, agent->backend), program));
  }
}

Result run_doctor(const Invocation& invocation) {
  std::vector<Check> checks;
  const auto root = config::state_root();
  const std::string writable = test_writable(root);
  checks.push_back({"writable " + root.native(), writable.empty(), writable});
  checks.push_back(program_check("PATH has bash", "bash"));
  auto agents = config::list_agents();
  const std::vector<std::string> ids = agents ? *agents : std::vector<std::string>{};
  if (ids.empty()) checks.push_back({"agents configured", false, "run: kestrelon byoa add"});
  for (const auto& id : ids) agent_checks(id, checks);
  const std::string& server = invocation.text("server");
  auto pinged = bot::Client(server, {}, 10s).ping();
  checks.push_back({"kr-chatroom reachable at " + server, pinged.has_value(), pinged ? "" : pinged.error().message});
  for (const auto& id : ids) {
    const auto probe = runtime::probe_daemon(id);
    // An agent with no recorded pid gets no entry, so one that was not started does not count as a
    // failure; a recorded pid whose daemon is gone does.
    if (probe.pid <= 0) continue;
    const bool alive = probe.state == runtime::DaemonState::running;
    checks.push_back({fmt::format("[{}] daemon pid alive", id), alive,
                      alive ? "" : fmt::format("stale pidfile (pid={} not running); remove with: kestrelon stop --agent {}",
                                               probe.pid, id)});
  }
  int failed = 0;
  for (const auto& check : checks) {
    fmt::print(" {}  {}{}\n", check.passed ? "✓" : "✗", check.name, check.message.empty() ? "" : " — " + check.message);
    if (!check.passed) ++failed;
  }
  fmt::print("\n");
  if (failed > 0) return std::unexpected(CommandError{fmt::format("{} check(s) failed", failed)});
  fmt::print("all checks passed.\n");
  return {};
}

}  // namespace

Command doctor_command() {
  return Command{
      .name = "doctor",
      .short_help = "Run a set of diagnostic checks against the local install.",
      .long_help = "Run a set of diagnostic checks against the local install.\n\n"
                   "Checks that the home folder is writable, that the tools the backends need are\n"
                   "installed, that every handler.yaml is valid and that the kr-chatroom service is\n"
                   "reachable. Exits non-zero when a check fails, so scripts can gate on it.",
      .flags = {text_flag("server", "kr-chatroom base URL to probe (defaults to the public one)",
                          config::public_chatroom_url())},
      .args = ArgRule::any(),
      .run = run_doctor,
  };
}

}  // namespace tool::cmd
