// Settings and onboarding.
#include "app/commands/tables.h"
#include "app/settings/settings_commands.h"

namespace app::commands {

// Builds the settings and onboarding rows of the command table. Apart from settings_get, they are
// synchronous: the dispatcher runs them on the main thread, one at a time, and answers before
// returning, so their functions should stay short.
std::vector<Entry> core_commands() {
  return {
      sync_command<&settings::onboarding_complete>("onboarding_complete", Owner::core),
      sync_command<&settings::onboarding_get>("onboarding_get", Owner::core),
      sync_command<&settings::settings_add_binary>("settings_add_binary", Owner::core, {"path", "label"}),
      sync_command<&settings::settings_remove_binary>("settings_remove_binary", Owner::core, {"path"}),
      sync_command<&settings::settings_set_active>("settings_set_active", Owner::core, {"path"}),
      async_command<&settings::settings_get>("settings_get", Owner::core),
  };
}

}  // namespace app::commands
