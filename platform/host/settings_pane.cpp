/*
 * Runs the configured `open` program with the profiles pane's URL as its one argument, and folds a
 * failed start, a passed time limit and a failing exit into not_run.
 */
#include "platform/host/settings_pane.h"

#include <string>

#include "base/process.h"

namespace platform::host {

std::expected<void, Unanswered> open_profiles_pane(const SystemPrograms& programs, std::chrono::seconds limit) {
  if (!programs.open) return std::unexpected(Unanswered::unsupported_platform);
  const base::process::Command command{programs.open->string(), {std::string(kProfilesPaneUrl)}};
  auto ran = base::process::run(command, {.time_limit = limit});
  if (!ran || ran->status.timed_out || !ran->status.success()) {
    return std::unexpected(Unanswered::not_run);
  }
  return {};
}

}  // namespace platform::host
