/*
 * Runs one update check for a daemon and restarts it when the check replaced the binary. Success
 * means there was nothing to restart into.
 */
#include "cli/update/daemon_update.h"

#include <fmt/format.h>

namespace tool::update {

bool is_unreleased_build(std::string_view version) { return version == "dev" || version.ends_with("-dirty"); }

std::expected<void, std::string> maybe_update_and_reexec(std::string_view server, const UpdateEnvironment& environment) {
  if (is_unreleased_build(environment.running_version)) return {};
  auto checked = check_this_binary(server, /*dry_run=*/false, environment);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const CheckResult& result = checked->result;
  if (!result.updated) return {};
  fmt::print(environment.out, "kestrelon self-updated ({} → {}); re-execing\n", result.old_sha.substr(0, 12),
             result.new_sha.substr(0, 12));
  // Whatever restart_into hands back is passed on as an error, so a caller that gets one may
  // already have the new file on disk.
  return std::unexpected(restart_into(*checked->path, environment));
}

}  // namespace tool::update
