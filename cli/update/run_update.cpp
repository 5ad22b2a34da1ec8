/*
 * Turns one check of the running binary into a printed report and then one of four endings:
 * current, newer build reported, nothing applied, or restart. Their order matters, since each
 * later branch relies on the earlier ones having returned.
 */
#include "cli/update/run_update.h"

#include <fmt/format.h>

#include "cli/update/release_platform.h"

namespace tool::update {

std::expected<void, std::string> run_update(const UpdateRequest& request, const UpdateEnvironment& environment) {
  auto checked = check_this_binary(request.server, request.check_only, environment);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const CheckResult& result = checked->result;

  std::FILE* out = environment.out;
  fmt::print(out, "platform:   {}/{}\nlocal sha:  {}\nserver etag: {}\n", kOs, kArch, result.old_sha,
             result.server_etag);
  if (result.not_modified) {
    fmt::print(out, "already up to date.\n");
    return {};
  }
  if (request.check_only && result.would_update) {
    fmt::print(out, "new sha:    {}\n--check: a newer build is available (binary not modified).\n", result.new_sha);
    return {};
  }
  if (!result.updated) {
    fmt::print(out, "no update applied ({})\n", result.reason);
    return {};
  }
  fmt::print(out, "new sha:    {}\nbinary replaced; re-execing…\n", result.new_sha);
  // A restart that works does not return, so coming back here is a failure even though the binary
  // has been replaced.
  return std::unexpected(restart_into(*checked->path, environment));
}

}  // namespace tool::update
