#include "cli/shell/file_gate/transfer_dir.h"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace fs = std::filesystem;

namespace {

// Where a link leads, a dangling one included: the way the kernel would go to make the
// folder there. Each hop is resolved as far as it exists; a last hop that is itself a
// dangling link is followed by its text.
std::string link_destination(const std::string& link) {
  std::string at = link;
  for (int hop = 0; hop < 40; ++hop) {
    at = resolve_links(at);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(at, error))) return at;
    const fs::path target = fs::read_symlink(at, error);
    if (error) return at;
    at = clean(target.is_absolute() ? target.native() : fs::path(at).parent_path().native() + "/" + target.native());
  }
  return at;
}

}  // namespace

std::expected<void, std::string> prepare_transfer_dir(const fs::path& folder, const fs::path& home) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (status.type() == fs::file_type::not_found) {
    fs::create_directories(folder.parent_path(), error);
    ::mkdir(folder.c_str(), 0755);
    return {};
  }
  if (status.type() == fs::file_type::directory) return {};
  if (status.type() != fs::file_type::symlink) {
    return std::unexpected(fmt::format("transfer folder {} is not a folder", folder.native()));
  }

  const auto link = absolute_clean(folder.native());
  if (!link) return std::unexpected(fmt::format("transfer folder {}: {}", folder.native(), link.error()));
  const auto home_path = absolute_clean(home.native());
  if (!home_path) return std::unexpected(fmt::format("home folder {}: {}", home.native(), home_path.error()));
  const std::string target = link_destination(*link);
  const std::string resolved_home = resolve_links(*home_path);
  if (target == resolved_home || !is_within(target, resolved_home)) {
    return std::unexpected(fmt::format("transfer folder {} is a symbolic link to {}, outside the home folder {}",
                                       folder.native(), target, home.native()));
  }
  const auto led_to = fs::status(target, error);
  if (!fs::exists(led_to) || fs::is_directory(led_to)) return {};
  return std::unexpected(
      fmt::format("transfer folder {} is a symbolic link to {}, which is not a folder", folder.native(), target));
}

}  // namespace tool::shell
