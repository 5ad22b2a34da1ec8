/*
 * Loads the settings once and from then on lets memory lead: later edits to the file are not
 * merged in.
 */
#include "app/settings/settings_state.h"

#include "app/settings/settings_file.h"

namespace app::settings {

// file_ is declared before settings_, so it is already set when load_file uses it.
SettingsState::SettingsState(std::optional<std::filesystem::path> file)
    : file_(std::move(file)), settings_(file_ ? load_file(*file_) : Settings{}) {}

Settings SettingsState::get() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

Settings SettingsState::mutate(const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mutex_);
  // `change` must not call get or mutate on this object: the mutex is not recursive.
  change(settings_);
  if (file_) persist(*file_, settings_);
  return settings_;
}

}  // namespace app::settings
