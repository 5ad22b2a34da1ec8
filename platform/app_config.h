// What the application is started from: identity, windows, its files, its schemes and
// the page capability. Fixed for the application's life.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"
#include "platform/capability.h"
#include "platform/window.h"

namespace platform {

// Facilities added to the builder. Core facilities (windows, events, tray, menu bar,
// clipboard) are always there; these are present only when added.
enum class Plugin {
  shell,      // "plugin:shell|open" for pages, within the capability's URL scope
  dialog,     // native file and folder pickers (Dialogs)
  opener,     // URLs and files handed to the system (Opener); never opens clicked links itself
  deep_link,  // links of the app's schemes (DeepLinks)
};

std::string_view plugin_name(Plugin plugin);  // "shell", "dialog", "opener", "deep-link"

struct AppConfig {
  std::string identifier;    // reverse-DNS, e.g. "com.kestrelonhub.app"
  std::string product_name;  // "Kestrelon"
  std::string version;       // "0.5.48"
  // The scheme under which the app's pages are served (host "localhost").
  std::string app_scheme = "kestrelon-app";
  std::vector<std::string> deep_link_schemes;  // "kestrelon"
  // Created in this order when the loop starts, before the setup hook runs.
  std::vector<WindowRecord> windows;
  std::vector<Capability> capabilities;
  AssetProvider assets;
  // Where the program's resources live; the program's own folder when absent.
  std::optional<std::filesystem::path> resources_dir;
};

}  // namespace platform
