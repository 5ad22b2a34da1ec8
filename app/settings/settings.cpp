/*
 * Converts settings to and from their file text and edits them in place. The edits touch only the
 * object passed in; locking and writing the file are left to the caller.
 */
#include "app/settings/settings.h"

#include <algorithm>

#include "app/tool/cli_error.h"

namespace app::settings {

std::string to_file_text(const Settings& settings) {
  // The replace handler turns invalid UTF-8 into U+FFFD; with the default one dump would throw on
  // such a path.
  return base::json::write_ordered_json(settings).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<Settings, std::string> parse_settings(std::string_view text) {
  auto settings = base::json::read_text<Settings>(text);
  if (!settings) return std::unexpected(settings.error().message());
  return std::move(*settings);
}

void add_binary(Settings& settings, std::string path, std::string label) {
  const bool known = std::any_of(settings.binaries.begin(), settings.binaries.end(),
                                 [&](const BinaryEntry& entry) { return entry.path == path; });
  if (known) return;
  if (tool::trim_white_space(label).empty()) label = "custom";
  settings.binaries.push_back(BinaryEntry{std::move(path), std::move(label), false});
}

void set_active(Settings& settings, std::optional<std::string> path) {
  // Stored as none, not as "": build_view marks the managed row active only when no path is set or
  // the path equals it.
  if (path && path->empty()) path.reset();
  settings.active_path = std::move(path);
}

void remove_binary(Settings& settings, std::string_view path) {
  std::erase_if(settings.binaries, [&](const BinaryEntry& entry) { return entry.path == path; });
  // Comparing with an unset optional is simply false, so no check is needed first.
  if (settings.active_path == path) settings.active_path.reset();
}

}  // namespace app::settings
