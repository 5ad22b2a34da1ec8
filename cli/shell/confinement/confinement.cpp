#include "cli/shell/confinement/confinement.h"

#include <fmt/format.h>

#include "cli/shell/confinement/confinement_launcher.h"
#include "cli/shell/daemon_log.h"
#include "cli/shell/confinement/launcher_process.h"

namespace tool::shell {

namespace {

// Said once, when commands become impossible to confine; the activity view shows it
// among the refusals.
void log_unavailable(const std::string& reason) {
  logf("agent-shell: ⚠ exec DENIED for every command: {}", reason);
}

std::expected<std::shared_ptr<Launcher>, std::string> make_namespace(const ConfinementSetup& setup) {
  auto plan = prepare_mounts(setup.targets);
  if (!plan) return std::unexpected("cannot confine commands: " + plan.error());
  auto launcher =
      Launcher::start(setup.bwrap, bwrap_arguments(*plan, setup.launcher, {std::string(kLauncherArgument)}));
  if (!launcher) return std::unexpected(fmt::format("cannot make the command namespace with {}: {}", setup.bwrap,
                                                    launcher.error()));
  return launcher;
}

CommandOutcome refusal(std::string reason) {
  return CommandOutcome(std::unexpect, base::process::Error{base::process::Step::start,
                                                            std::make_error_code(std::errc::operation_not_permitted),
                                                            std::move(reason)});
}

}  // namespace

Confinement::Confinement(Made, State state, ConfinementSetup setup, std::shared_ptr<Launcher> launcher,
                         std::string reason)
    : setup_(std::move(setup)), state_(state), launcher_(std::move(launcher)), reason_(std::move(reason)) {}

Confinement::~Confinement() = default;

std::unique_ptr<Confinement> Confinement::off() {
  return std::make_unique<Confinement>(Made{}, State::off, ConfinementSetup{}, nullptr, std::string());
}

std::unique_ptr<Confinement> Confinement::unavailable(std::string reason) {
  log_unavailable(reason);
  return std::make_unique<Confinement>(Made{}, State::unavailable, ConfinementSetup{}, nullptr, std::move(reason));
}

std::unique_ptr<Confinement> Confinement::start(ConfinementSetup setup) {
  auto launcher = make_namespace(setup);
  if (!launcher) return unavailable(std::move(launcher.error()));
  return std::make_unique<Confinement>(Made{}, State::confined, std::move(setup), std::move(*launcher), std::string());
}

Confinement::State Confinement::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string Confinement::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

nlohmann::ordered_json Confinement::manifest() const {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::off: return {{"state", "off"}};
    case State::confined: return {{"state", "namespace"}};
    case State::unavailable: break;
  }
  return {{"state", "unavailable"}, {"error", reason_}};
}

std::shared_ptr<Launcher> Confinement::current() const {
  std::lock_guard lock(mutex_);
  return launcher_;
}

std::shared_ptr<Launcher> Confinement::replace(const std::shared_ptr<Launcher>& gone) {
  std::lock_guard lock(mutex_);
  if (state_ != State::confined) return nullptr;
  if (launcher_ != gone) return launcher_;  // another command made it again already
  launcher_.reset();
  auto made = make_namespace(setup_);
  if (!made) {
    state_ = State::unavailable;
    reason_ = std::move(made.error());
    log_unavailable(reason_);
    return nullptr;
  }
  logf("agent-shell: the command namespace ended; made a new one");
  launcher_ = std::move(*made);
  return launcher_;
}

CommandOutcome Confinement::run(std::stop_token stop, const base::process::Command& command,
                                const base::process::Limits& limits, const OutputSinks& sinks) {
  if (state() == State::off) return run_command_group(stop, command, limits, sinks);
  const LaunchRequest request{.command = command, .limits = limits};
  auto launcher = current();
  if (!launcher) return refusal(reason());
  if (auto outcome = launcher->run(stop, request, sinks)) return std::move(*outcome);
  launcher = replace(launcher);
  if (launcher) {
    if (auto outcome = launcher->run(stop, request, sinks)) return std::move(*outcome);
  }
  const auto why = reason();
  return refusal(why.empty() ? "the command namespace ended" : why);
}

}  // namespace tool::shell
