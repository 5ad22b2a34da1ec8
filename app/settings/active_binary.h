// Which tool binary the application runs: the one the user chose, while something is at
// its path, else the managed one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/settings/settings.h"

namespace app::settings {

// The managed binary's path as text (bad UTF-8 replaced); none without one.
std::optional<std::string> managed_path_text(const std::optional<std::filesystem::path>& managed);

// The active path when one is set and its entry can be read (links followed), else
// `managed` whether or not a file is there.
std::optional<std::filesystem::path> active_binary(const Settings& settings,
                                                   const std::optional<std::filesystem::path>& managed);

// active_binary of the settings file as it is now (not of the settings in memory), read
// afresh on every call; safe from any thread. Every part that runs the tool asks this.
std::optional<std::filesystem::path> resolve_active_bin();
std::optional<std::filesystem::path> resolve_active_bin(const std::optional<std::filesystem::path>& data_dir);

}  // namespace app::settings
