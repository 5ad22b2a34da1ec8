/*
 * Keeps one bubblewrap namespace, reached through a shared Launcher, in step with what commands
 * may write, and runs commands in it. run() works out the writable areas, current() makes the
 * namespace anew if these or the masked places changed, and a launcher that gives no outcome is
 * replaced once. The launcher, its areas and its masks change under mutex_, but commands run
 * outside the lock on their own shared pointer. Once a namespace cannot be made, the state stays
 * unavailable and commands are refused.
 */
#include "cli/shell/confinement/confinement.h"

#include <sys/mman.h>

#include <algorithm>

#include <fmt/format.h>

#include "cli/shell/confinement/confinement_launcher.h"
#include "cli/shell/confinement/confinement_mounts.h"
#include "cli/shell/confinement/launcher_process.h"
#include "cli/shell/confinement/seccomp_filter.h"
#include "cli/shell/confinement/writable_areas.h"
#include "cli/shell/daemon_log.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// Said once, when commands become impossible to confine; the activity view shows it
// among the refusals.
void log_unavailable(const std::string& reason) {
  logf("agent-shell: ⚠ exec DENIED for every command: {}", reason);
}

// `masks` gets the masked places as they are before their masks are made.
std::expected<std::shared_ptr<Launcher>, std::string> make_namespace(const ConfinementSetup& setup,
                                                                     const std::vector<WritableArea>& areas,
                                                                     std::vector<PlaceIdentity>& masks) {
  for (const auto& failed : make_stand_ins(setup.ground)) logf("agent-shell: ⚠ {}", failed);
  // Recorded before the launcher starts, so a place replaced while the namespace is being made
  // differs from the record and masks_moved() notices. Recorded afterwards, the replacement would
  // pass for the masked original.
  masks = identify_places(setup.ground.masked);
  const auto plan = plan_mounts(setup.ground, areas, setup.launcher);
  auto filter = command_filter();
  if (!filter) return std::unexpected("cannot confine commands: " + filter.error());
  std::vector<base::UniqueFd> handed;
  // The filter has to be first, as the descriptor numbers below follow from the positions in
  // `handed`.
  handed.push_back(std::move(*filter));
  for (std::size_t i = 0; i < plan.masked_files.size(); ++i) {
    base::UniqueFd empty(::memfd_create("masked", MFD_CLOEXEC));
    if (!empty) return std::unexpected("cannot confine commands: cannot make an empty file to mask with");
    handed.push_back(std::move(empty));
  }
  // They reach bubblewrap right after its control socket, in this order.
  NamespaceDescriptors descriptors{.filter = kLauncherControlFd + 1};
  // Position i becomes kLauncherControlFd + 1 + i. With two masked files the filter is at control
  // + 1 and the empty files at control + 2 and control + 3; the loop starts at 1 to skip the
  // filter.
  for (std::size_t i = 1; i < handed.size(); ++i) descriptors.empties.push_back(kLauncherControlFd + 1 + static_cast<int>(i));
  std::vector<std::string> launcher_args{std::string(kLauncherArgument)};
  for (auto& arg : launcher_bound_arguments(setup.ground.bounds)) launcher_args.push_back(std::move(arg));
  auto launcher = Launcher::start(setup.bwrap, bwrap_arguments(plan, setup.ground, descriptors, setup.launcher,
                                                               launcher_args),
                                  std::move(handed));
  if (!launcher) return std::unexpected(fmt::format("cannot make the command namespace with {}: {}", setup.bwrap,
                                                    launcher.error()));
  return launcher;
}

// Whether every place of `before` still lies in one of `after`.
bool all_kept(const std::vector<WritableArea>& before, const std::vector<WritableArea>& after) {
  // An area need not be listed again itself, only lie within a listed one, so widening the list
  // takes nothing away. An empty `before` counts as kept.
  return std::ranges::all_of(before, [&](const WritableArea& area) {
    return std::ranges::any_of(after, [&](const WritableArea& kept) { return area_holds(kept, area); });
  });
}

// Shaped as a failed start, so the caller receives a refusal the same way as a command that could
// not be started.
CommandOutcome refusal(std::string reason) {
  return CommandOutcome(std::unexpect, base::process::Error{base::process::Step::start,
                                                            std::make_error_code(std::errc::operation_not_permitted),
                                                            std::move(reason)});
}

}  // namespace

Confinement::Confinement(Made, State state, ConfinementSetup setup, std::string reason)
    : setup_(std::move(setup)), state_(state), reason_(std::move(reason)) {}

Confinement::~Confinement() = default;

std::unique_ptr<Confinement> Confinement::off() {
  return std::make_unique<Confinement>(Made{}, State::off, ConfinementSetup{}, std::string());
}

std::unique_ptr<Confinement> Confinement::unavailable(std::string reason) {
  log_unavailable(reason);
  return std::make_unique<Confinement>(Made{}, State::unavailable, ConfinementSetup{}, std::move(reason));
}

std::unique_ptr<Confinement> Confinement::start(ConfinementSetup setup, const std::vector<std::string>& write_allow) {
  auto areas = writable_areas(setup.transfer_dir, write_allow);
  std::vector<PlaceIdentity> masks;
  auto launcher = make_namespace(setup, areas, masks);
  if (!launcher) return unavailable(std::move(launcher.error()));
  auto made = std::make_unique<Confinement>(Made{}, State::confined, std::move(setup), std::string());
  // No other thread knows the object yet, so these are set without the mutex.
  made->launcher_ = std::move(*launcher);
  made->areas_ = std::move(areas);
  made->masks_ = std::move(masks);
  return made;
}

Confinement::State Confinement::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string Confinement::reason() const {
  std::lock_guard lock(mutex_);
  // Copied under the lock, since make_anew() may write the reason from another command's thread.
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

bool Confinement::masks_moved() const { return identify_places(setup_.ground.masked) != masks_; }

// Takes its areas by value, as replace() and keep_masks() pass areas_ itself, which is assigned at
// the end.
void Confinement::make_anew(std::vector<WritableArea> areas) {
  if (launcher_ && !all_kept(areas_, areas)) {
    // What runs there could go on writing where the user no longer allows it.
    logf("agent-shell: commands may no longer write where they could; ended what ran with that right");
    launcher_->end("ended: commands may no longer write where this one could");
  } else if (launcher_ && masks_moved()) {
    // What runs there could read what was put in a masked place's stead.
    logf("agent-shell: a place kept from commands was replaced; ended what ran in sight of it");
    launcher_->end("ended: a place kept from commands was replaced, which left it in sight of this one");
  }
  // Drops only this reference. A command in the old namespace holds its own, so unless that
  // namespace was ended above, the command can finish there.
  launcher_.reset();
  // This overwrites masks_, so masks_moved() must be asked before it, while the record still
  // describes the old namespace.
  auto made = make_namespace(setup_, areas, masks_);
  if (!made) {
    // Nothing leads back from here: current(), keep_masks() and replace() make a namespace only
    // while the state is confined.
    state_ = State::unavailable;
    reason_ = std::move(made.error());
    log_unavailable(reason_);
    return;
  }
  launcher_ = std::move(*made);
  areas_ = std::move(areas);
}

std::shared_ptr<Launcher> Confinement::current(const std::vector<WritableArea>& areas) {
  std::lock_guard lock(mutex_);
  if (state_ == State::confined && areas != areas_) {
    logf("agent-shell: what commands may write changed; made a new command namespace");
    make_anew(areas);
  } else if (state_ == State::confined && masks_moved()) {
    // The areas are unchanged here, so make_anew() comes to its mask check and ends the old
    // namespace.
    make_anew(areas);
  }
  return launcher_;
}

void Confinement::keep_masks() {
  std::lock_guard lock(mutex_);
  if (state_ == State::confined && masks_moved()) make_anew(areas_);
}

std::shared_ptr<Launcher> Confinement::replace(const std::shared_ptr<Launcher>& gone) {
  std::lock_guard lock(mutex_);
  if (state_ != State::confined) return nullptr;
  // If two commands lose namespace A, the first makes B; the second still passes A, finds B and
  // uses it instead of making a third.
  if (launcher_ != gone) return launcher_;  // another command made it again already
  make_anew(areas_);
  if (launcher_) logf("agent-shell: the command namespace ended; made a new one");
  return launcher_;
}

CommandOutcome Confinement::explained(CommandOutcome outcome, const base::process::Command& command,
                                      const std::vector<WritableArea>& areas) const {
  // The namespace's own /tmp may hold a folder of the same name, so only a folder it
  // did not find is explained.
  if (outcome || !command.working_dir || outcome.error().code != std::errc::no_such_file_or_directory) return outcome;
  // Needs no lock: setup_ is const, and `areas` are the ones this command ran with, while areas_
  // may have changed since.
  auto hidden = folder_out_of_sight(setup_.ground, areas, setup_.launcher, command.working_dir->native());
  if (!hidden.empty()) outcome.error().message = std::move(hidden);
  return outcome;
}

void Confinement::start_next_shell() {
  std::shared_ptr<Launcher> launcher;
  {
    std::lock_guard lock(mutex_);
    launcher = launcher_;
  }
  // Called outside the lock so that other commands need not wait for it; the copied pointer keeps
  // the launcher alive meanwhile.
  if (launcher) launcher->start_next_shell();
}

void Confinement::follow(const std::vector<std::string>& write_allow) {
  // Only a shortcut that spares working out the areas; current() checks the state again under the
  // lock.
  if (state() != State::confined) return;
  (void)current(writable_areas(setup_.transfer_dir, write_allow));
}

CommandOutcome Confinement::run(std::stop_token stop, const base::process::Command& command,
                                const base::process::Limits& limits, const OutputSinks& sinks,
                                const std::vector<std::string>& write_allow) {
  if (state() == State::off) {
    if (sinks.under_way) sinks.under_way();
    return run_command_group(stop, command, limits, sinks);
  }
  const LaunchRequest request{.command = command, .limits = limits};
  // Worked out once, so the namespace choice and any later explanation rest on the same areas.
  const auto areas = writable_areas(setup_.transfer_dir, write_allow);
  auto launcher = current(areas);
  if (!launcher) return refusal(reason());
  // Any outcome is final, a failed start included. Only a launcher that gives none leads to the
  // second try below.
  if (auto outcome = launcher->run(stop, request, sinks)) return explained(std::move(*outcome), command, areas);
  launcher = replace(launcher);
  if (launcher) {
    if (auto outcome = launcher->run(stop, request, sinks)) return explained(std::move(*outcome), command, areas);
  }
  // The reason is empty when the second launcher gave no outcome either, as the state is then
  // still confined; the next command can try a replacement again.
  const auto why = reason();
  return refusal(why.empty() ? "the command namespace ended" : why);
}

}  // namespace tool::shell
