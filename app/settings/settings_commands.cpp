/*
 * Serves the settings and onboarding commands from one shared SettingsState. Changes go through
 * mutate, which also writes the file, and the settings commands answer the copy it returns; reads
 * work on a copy from get.
 */
#include "app/settings/settings_commands.h"

#include "app/tool/paths.h"
#include "app/tool/probe.h"
#include "app/settings/active_binary.h"

namespace app::settings {

void onboarding_complete(std::shared_ptr<SettingsState> state) {
  state->mutate([](Settings& settings) { settings.onboarded = true; });
}

bool onboarding_get(std::shared_ptr<SettingsState> state) { return state->get().onboarded; }

Settings settings_set_active(std::optional<std::string> path, std::shared_ptr<SettingsState> state) {
  // mutate runs the function once, before it returns, so capturing by reference and moving `path`
  // out is sound.
  return state->mutate([&](Settings& settings) { set_active(settings, std::move(path)); });
}

Settings settings_remove_binary(std::string path, std::shared_ptr<SettingsState> state) {
  return state->mutate([&](Settings& settings) { remove_binary(settings, path); });
}

Settings settings_add_binary(std::string path, std::string label, std::shared_ptr<SettingsState> state) {
  return state->mutate([&](Settings& settings) { add_binary(settings, std::move(path), std::move(label)); });
}

SettingsView settings_get(std::shared_ptr<SettingsState> state) {
  const VersionProbe probe = [](const std::filesystem::path& binary) -> std::optional<std::string> {
    auto version = tool::probe(binary);
    // A failed probe only leaves its row without a version; the rest of the list is still shown.
    if (!version) return std::nullopt;
    return std::move(*version);
  };
  // get() lets go of the lock before the probes start, so a slow binary does not hold up a
  // settings change.
  return build_view(state->get(), managed_path_text(tool::paths::cli_bin_path()), probe);
}

}  // namespace app::settings
