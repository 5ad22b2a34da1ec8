// The setup hook: what the application starts once its loop is ready, before the page's
// first command is served.
#pragma once

#include <expected>

#include "platform/platform.h"

namespace app {

// Starts the boot-complete task (1.5 s), the refresh-token bootstrap when the stored
// session needs one, and listens for deep links.
std::expected<void, platform::Error> run_setup_hook(platform::App& app);

}  // namespace app
