/*
 * Builds the settings screen's rows from a settings copy, the managed path and a probe passed in,
 * so it needs neither the state nor the tool code itself.
 */
#include "app/settings/settings_view.h"

#include <sys/stat.h>

namespace app::settings {
namespace {

BinaryInfo row(std::string path, std::string label, bool managed, bool active, const VersionProbe& probe) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  // Has to come before the return, which moves `path` away.
  std::optional<std::string> version = exists ? probe(path) : std::nullopt;
  return BinaryInfo{std::move(path), std::move(label), managed, exists, std::move(version), active};
}

}  // namespace

SettingsView build_view(const Settings& settings, const std::optional<std::string>& managed_path,
                        const VersionProbe& probe) {
  const auto& active = settings.active_path;
  SettingsView view{managed_path, active, {}};
  if (managed_path) {
    const bool is_active = !active || *active == *managed_path;
    view.binaries.push_back(row(*managed_path, "downloaded", true, is_active, probe));
  }
  for (const BinaryEntry& entry : settings.binaries) {
    // The mark follows the choice, not the disk: a chosen path whose file is gone keeps it, with
    // `exists` false. A chosen path that is neither managed nor registered marks no row.
    const bool is_active = active && *active == entry.path;
    view.binaries.push_back(row(entry.path, entry.label, false, is_active, probe));
  }
  return view;
}

}  // namespace app::settings
