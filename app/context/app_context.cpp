/*
 * Builds the application's fixed record from constants and turns it into the configuration the
 * platform starts from. make_app_context first validates the two constants that have a syntax to
 * keep, the version and the development URL, and returns an error before it fills in any setting
 * if one of them fails. The finished AppContext borrows the asset table by pointer. app_config
 * then copies out the settings the platform needs and wraps that table in a provider, so the table
 * has to outlive both results.
 */
#include "app/context/app_context.h"

#include <array>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "app/context/assets.h"
#include "app/desktop/app_version.h"
#include "base/url.h"

namespace app::context {

namespace {

constexpr std::string_view kProductName = "Kestrelon";
constexpr std::string_view kVersion = kAppVersion;
constexpr std::string_view kIdentifier = "com.kestrelonhub.app";
constexpr std::string_view kDevelopmentUrl = "http://localhost:1420/";

// The page operations of the platform the front end may call. Window changes are only
// closing, resizing and dragging; no dialogs, no revealing or opening of local files,
// and no shell (the front end uses neither of its operations).
std::vector<std::string> granted_operations() {
  // Both windows of the main capability receive this whole list. The "webview|…" operations are
  // therefore kept out of it and granted in child_views, which names the main window alone; adding
  // them here would extend them to the floating chat as well.
  return {
      "window|labels",    "window|theme",       "window|inner_size", "window|is_visible", "window|is_focused",
      "window|close",     "window|set_size",    "window|start_dragging",
      "event|emit",       "event|emit_to",
      "app|name",         "app|version",        "app|identifier",
      "opener|open_url",  "deep-link|get_current",
  };
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view part) {
  if (part.empty()) return std::unexpected("a part is empty");
  // A lone "0" passes and "01" does not, so each number has exactly one accepted spelling.
  if (part.size() > 1 && part.front() == '0') return std::unexpected("a part has a leading zero");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars stops quietly at the first character that is not a digit, so the end pointer must
  // be compared too: "3-beta" would otherwise read as 3. A value too large for 64 bits sets the
  // error code and is refused with the same message.
  if (error != std::errc() || end != part.data() + part.size()) return std::unexpected("a part is not a number");
  return value;
}

std::expected<std::string, ContextError> checked_development_url() {
  const auto refuse = [](std::string reason) {
    return std::unexpected(ContextError{"development URL", std::move(reason)});
  };
  const auto parts = base::url::parse(kDevelopmentUrl);
  if (!parts) return refuse(parts.error());
  // Both conditions must hold: a loopback host under another scheme is refused, and so is plain
  // HTTP to any other host.
  if (parts->scheme != "http" || !base::url::is_loopback_host(parts->host)) {
    return refuse("not plain HTTP on this machine");
  }
  return std::string(kDevelopmentUrl);
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::string_view rest = text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const auto dot = rest.find('.');
    if (last != (dot == std::string_view::npos)) return std::unexpected(fmt::format("`{}` is not MAJOR.MINOR.PATCH", text));
    // On the last round dot is npos, so substr takes all that remains.
    auto value = parse_number(rest.substr(0, dot));
    if (!value) return std::unexpected(fmt::format("`{}`: {}", text, value.error()));
    parts[i] = *value;
    rest = last ? std::string_view() : rest.substr(dot + 1);
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

std::string ContextError::message() const {
  return "the application context's " + setting + " is invalid: " + reason;
}

std::expected<AppContext, ContextError> make_app_context(const AssetTable& assets) {
  auto version = parse_version(kVersion);
  if (!version) return std::unexpected(ContextError{"version", std::move(version.error())});
  auto development_url = checked_development_url();
  if (!development_url) return std::unexpected(std::move(development_url.error()));

  AppContext context;
  context.product_name = kProductName;
  context.version_text = kVersion;
  context.version = *version;
  context.identifier = kIdentifier;
  context.package = {std::string(kProductName), "Kestrelon desktop client", "kestrelon-app", {}};
  context.development_url = std::move(*development_url);
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};
  context.deep_link_schemes = {"kestrelon"};
  context.main_window = platform::WindowRecord{
      .label = std::string(kMainWindow),
      .url = "index.html",
      .title = std::string(kProductName),
      .size = {1280, 820},
      .min_size = platform::Size{800, 500},
      .max_size = std::nullopt,
      .visible = true,
      .focus = true,
      .resizable = true,
      .decorations = true,
      .center = false,
  };
  context.capability = platform::Capability{
      .identifier = "app-pages",
      .windows = {std::string(kFloatingChatWindow), std::string(kMainWindow)},
      .permissions = granted_operations(),
      .open_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"},
  };
  context.child_views = platform::Capability{
      .identifier = "link-viewer",
      .windows = {std::string(kMainWindow)},
      .permissions = {"webview|create", "webview|set_position", "webview|set_size", "webview|close"},
      .open_url_scope = {},
  };
  // Only the address is kept, so a temporary table passed to this function would leave the record
  // dangling.
  context.assets = &assets;
  return context;
}

platform::AppConfig app_config(const AppContext& context) {
  platform::AppConfig config;
  config.identifier = context.identifier;
  config.product_name = context.product_name;
  config.version = context.version_text;
  config.deep_link_schemes = context.deep_link_schemes;
  config.windows = {context.main_window};
  config.capabilities = {context.capability, context.child_views};
  // A default-constructed AppContext has a null table; the check keeps it from being dereferenced
  // and leaves config.assets at its default.
  if (context.assets != nullptr) config.assets = asset_provider(*context.assets);
  return config;
}

}  // namespace app::context
