/*
 * Gets the transfer folder ready by its own directory entry, without following a link. A missing
 * folder is made, a link is accepted only if it ends inside the home folder, and whatever else is
 * there passes as it is.
 */
#include "cli/shell/transfer_dir.h"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "cli/shell/path_resolve.h"

namespace tool::shell {

namespace fs = std::filesystem;

std::expected<void, std::string> prepare_transfer_dir(const fs::path& folder, const fs::path& home) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (status.type() == fs::file_type::not_found) {
    fs::create_directories(folder.parent_path(), error);
    ::mkdir(folder.c_str(), 0755);
    return {};
  }
  if (status.type() != fs::file_type::symlink) return {};

  // Resolved the way the file gate resolves the folder, a dangling link included.
  const auto link = absolute_clean(folder.native());
  if (!link) return std::unexpected(fmt::format("transfer folder {}: {}", folder.native(), link.error()));
  const auto home_path = absolute_clean(home.native());
  if (!home_path) return std::unexpected(fmt::format("home folder {}: {}", home.native(), home_path.error()));
  const std::string target = resolve_links(*link);
  const std::string resolved_home = resolve_links(*home_path);
  // Both sides are resolved, so a home folder that is itself reached through a link still matches.
  // With home /home/u, a link to /home/u/in passes, while one to /home/u itself or to /srv/in is
  // refused.
  if (target != resolved_home && is_within(target, resolved_home)) return {};
  return std::unexpected(fmt::format("transfer folder {} is a symbolic link to {}, outside the home folder {}",
                                     folder.native(), target, home.native()));
}

}  // namespace tool::shell
