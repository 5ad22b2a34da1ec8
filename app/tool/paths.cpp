/*
 * Works out where the data folder, the managed tool and the shipped tool lie, and makes the data
 * folder. The managed tool's path is built on data_dir(), which prefers XDG_DATA_HOME to the home
 * folder, so with neither known both answers are empty.
 */
#include "app/tool/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/home_dir.h"
#include "platform/platform.h"

namespace app::tool::paths {
namespace {

constexpr std::string_view kIdentifier = "com.kestrelonhub.app";

// An environment value that is set and names an absolute path. Relative values are
// ignored, as the base-directory convention asks.
std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::string_view bundle_id() { return kIdentifier; }

std::optional<std::filesystem::path> data_dir() {
  if (auto data_home = absolute_from_env("XDG_DATA_HOME")) return *data_home / bundle_id();
  auto home = base::home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / bundle_id();
}

std::filesystem::path cli_bin_path(const std::filesystem::path& data_dir) { return data_dir / "bin" / "kestrelon"; }

std::optional<std::filesystem::path> cli_bin_path() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return cli_bin_path(*dir);
}

std::optional<std::filesystem::path> bundled_cli_path(const std::filesystem::path& resources_dir) {
  if (resources_dir.empty()) return std::nullopt;
  std::filesystem::path candidate = resources_dir / "bin" / "kestrelon";
  // The error_code form keeps a missing file or an unreadable folder from throwing: either one
  // reads as "not shipped".
  std::error_code ec;
  if (!std::filesystem::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate;
}

std::optional<std::filesystem::path> bundled_cli_path(const platform::App& app) {
  return bundled_cli_path(app.resources_dir());
}

std::expected<void, std::error_code> create_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  // The parents get the default mode; the owner-only mode is for the last folder alone.
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(ec);
  // Passing the mode to mkdir makes the folder owner-only from the moment it exists, with no gap
  // before a later chmod.
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  // Saved at once, since the is_directory call below may overwrite errno.
  const int error = errno;
  // EEXIST also comes back when a plain file has the name; that case stays an error.
  if (error == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
  return std::unexpected(std::error_code(error, std::generic_category()));
}

}  // namespace app::tool::paths
