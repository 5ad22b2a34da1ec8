/*
 * Decides which binary path the rest of the program gets. The overload without arguments looks up
 * the data folder and hands it to the other one, which loads the settings file there and lets
 * active_binary choose between the saved path and the managed one. No data folder means no answer.
 */
#include "app/settings/active_binary.h"

#include <sys/stat.h>

#include "app/tool/paths.h"
#include "app/settings/settings_file.h"
#include "base/utf8.h"

namespace app::settings {

std::optional<std::string> managed_path_text(const std::optional<std::filesystem::path>& managed) {
  if (!managed) return std::nullopt;
  return base::utf8::decode_lossy(managed->native());
}

std::optional<std::filesystem::path> active_binary(const Settings& settings,
                                                   const std::optional<std::filesystem::path>& managed) {
  struct stat info {};
  // stat follows links, so a link whose target is gone counts as missing and the managed path is
  // answered instead.
  if (settings.active_path && ::stat(settings.active_path->c_str(), &info) == 0) {
    return std::filesystem::path(*settings.active_path);
  }
  return managed;
}

std::optional<std::filesystem::path> resolve_active_bin(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return std::nullopt;
  return active_binary(load_file(settings_file(*data_dir)), tool::paths::cli_bin_path(*data_dir));
}

std::optional<std::filesystem::path> resolve_active_bin() { return resolve_active_bin(tool::paths::data_dir()); }

}  // namespace app::settings
