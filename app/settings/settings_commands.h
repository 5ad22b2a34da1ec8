// The settings and onboarding commands of the front end.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/settings/settings.h"
#include "app/settings/settings_state.h"
#include "app/settings/settings_view.h"

namespace app::settings {

void onboarding_complete(std::shared_ptr<SettingsState> state);
bool onboarding_get(std::shared_ptr<SettingsState> state);
Settings settings_set_active(std::optional<std::string> path, std::shared_ptr<SettingsState> state);
Settings settings_remove_binary(std::string path, std::shared_ptr<SettingsState> state);
Settings settings_add_binary(std::string path, std::string label, std::shared_ptr<SettingsState> state);

// Probes every binary it shows (with a time limit each): run it as a task.
SettingsView settings_get(std::shared_ptr<SettingsState> state);

}  // namespace app::settings
