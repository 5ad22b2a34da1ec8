#include "cli/update/run_update.h"

#include <fmt/format.h>

#include "cli/update/own_executable.h"
#include "cli/update/release_key.h"
#include "cli/update/release_platform.h"
#include "cli/update/self_update_switch.h"

namespace tool::update {

std::expected<void, std::string> run_update(const UpdateRequest& request, const UpdateEnvironment& environment) {
  std::optional<std::filesystem::path> self = environment.self_path;
  const bool disabled = self_update_disabled();
  if (!self && !disabled && !request.server.empty()) {
    auto found = own_executable();
    if (!found) return std::unexpected(std::move(found.error()));
    self = std::move(*found);
  }
  auto result = check_for_update(CheckOptions{.server = request.server,
                                              .time_limit = std::chrono::seconds(20),
                                              .disabled = disabled,
                                              .dry_run = request.check_only,
                                              .running_version = environment.running_version,
                                              .release_key = release_key_for(request.server),
                                              .self_path = self,
                                              .probe = environment.probe});
  if (!result) return std::unexpected(std::move(result.error()));

  std::FILE* out = environment.out;
  fmt::print(out, "platform:   {}/{}\nlocal sha:  {}\nserver etag: {}\n", kOs, kArch, result->old_sha,
             result->server_etag);
  if (result->not_modified) {
    fmt::print(out, "already up to date.\n");
    return {};
  }
  if (request.check_only && result->would_update) {
    fmt::print(out, "new sha:    {}\n--check: a newer build is available (binary not modified).\n", result->new_sha);
    return {};
  }
  if (!result->updated) {
    fmt::print(out, "no update applied ({})\n", result->reason);
    return {};
  }
  fmt::print(out, "new sha:    {}\nbinary replaced; re-execing…\n", result->new_sha);
  std::fflush(out);
  const auto failed = environment.restart ? environment.restart(*self) : reexec(*self, own_arguments());
  return std::unexpected(fmt::format("re-exec {}: {}", self->native(), failed.message()));
}

}  // namespace tool::update
