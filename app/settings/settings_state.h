// The settings in memory, behind one mutex, for the settings and onboarding commands.
// Loaded once at start-up; every change is written to the file at once.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "app/settings/settings.h"

namespace app::settings {

class SettingsState {
 public:
  // Reads `file` (the defaults when it does not read). Without a file (no data folder)
  // nothing is ever read or written.
  explicit SettingsState(std::optional<std::filesystem::path> file);

  SettingsState(const SettingsState&) = delete;
  SettingsState& operator=(const SettingsState&) = delete;

  Settings get() const;
  // Applies `change` and writes the file (also when nothing changed), holding the lock
  // across both so changes reach the file in the order they were made; answers a copy.
  Settings mutate(const std::function<void(Settings&)>& change);

 private:
  std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;
  Settings settings_;
};

}  // namespace app::settings
