/*
 * Joins the process's environment to the update check and to the restart that may follow.
 * `check_this_binary` settles the executable's path before the check and hands it back with the
 * result, so that `restart_into` can be given the same path after a replacement. Values set in
 * `UpdateEnvironment` take the place of the path lookup, the probe and the restart.
 */
#include "cli/update/this_binary.h"

#include <fmt/format.h>

#include "cli/runtime/daemon.h"
#include "cli/update/own_executable.h"
#include "cli/update/release_key.h"
#include "cli/update/self_update_switch.h"

namespace tool::update {

std::expected<CheckedBinary, std::string> check_this_binary(std::string_view server, bool dry_run,
                                                            const UpdateEnvironment& environment) {
  CheckedBinary checked{.result = {}, .path = environment.self_path};
  const bool disabled = self_update_disabled();
  // The lookup is skipped when the check will end early anyway, so a switched-off check cannot
  // fail for want of a path.
  if (!checked.path && !disabled && !server.empty()) {
    auto found = own_executable();
    if (!found) return std::unexpected(std::move(found.error()));
    checked.path = std::move(*found);
  }
  auto result = check_for_update(CheckOptions{.server = std::string(server),
                                              .time_limit = std::chrono::seconds(20),
                                              .disabled = disabled,
                                              .dry_run = dry_run,
                                              .running_version = environment.running_version,
                                              .release_key = release_key_for(server),
                                              .self_path = checked.path,
                                              .probe = environment.probe});
  if (!result) return std::unexpected(std::move(result.error()));
  checked.result = std::move(*result);
  return checked;
}

std::string restart_into(const std::filesystem::path& path, const UpdateEnvironment& environment) {
  // Replacing the process image drops unflushed stdio buffers, so the report printed so far must
  // go out first.
  std::fflush(environment.out);
  if (environment.restart) return fmt::format("re-exec {}: {}", path.native(), environment.restart(path).message());
  auto arguments = runtime::own_arguments();
  if (!arguments) return fmt::format("re-exec {}: {}", path.native(), arguments.error().message);
  return fmt::format("re-exec {}: {}", path.native(), reexec(path, *arguments).message());
}

}  // namespace tool::update
