// The application's fixed record: identity, package information, the main window, the
// deep-link scheme, what the pages may ask of the platform, and the embedded front end.
// Built once before the loop starts; read-only afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/asset_table.h"
#include "platform/app_config.h"

namespace app::context {

inline constexpr std::string_view kMainWindow = "main";
// Opened on demand by the floating chat; named here only because the grant covers it.
inline constexpr std::string_view kFloatingChatWindow = "floating-chat";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend auto operator<=>(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH", decimal without leading zeros; nothing else.
std::expected<SemanticVersion, std::string> parse_version(std::string_view text);

struct PackageInfo {
  std::string name;         // "Kestrelon"
  std::string description;  // "Kestrelon desktop client"
  std::string build_name;   // "kestrelon-app"
  std::vector<std::string> authors;
};

struct AppContext {
  std::string product_name;  // also the main window's title
  std::string version_text;  // "0.5.48"; also the pinned minimum version of the tool
  SemanticVersion version;
  std::string identifier;  // also the fallback name of the data folder
  PackageInfo package;
  // The front end's development server; only a development build loads it.
  std::string development_url;
  std::vector<std::string> bundle_icons;  // in bundle order
  std::vector<std::string> deep_link_schemes;
  platform::WindowRecord main_window;
  // One grant for the app's own pages in both windows.
  platform::Capability capability;
  // The link viewer's child web views: the main window's pages only, since no other
  // window hosts the viewer.
  platform::Capability child_views;
  const AssetTable* assets = nullptr;
};

struct ContextError {
  std::string setting;
  std::string reason;
  std::string message() const;  // "the application context's {setting} is invalid: {reason}"
};

// The record over `assets` (the embedded front end in the program). A fixed value that
// does not parse is an error: the application must end before any window opens.
std::expected<AppContext, ContextError> make_app_context(const AssetTable& assets);

// What the platform is built from: identity, the main window, the schemes, the grant and
// the asset provider over the record's table (which must outlive the config).
platform::AppConfig app_config(const AppContext& context);

}  // namespace app::context
